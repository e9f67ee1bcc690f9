#include "board/qr_text.h"

#include "frontend/running_board.h"

#include <vector>

namespace quillmere::board {

std::string qrText(const std::string& text) {
    const std::vector<std::vector<bool>> modules = qrModules(text);
    const int width = static_cast<int>(modules.size());
    constexpr int kQuiet = 2;
    // Dark modules are drawn as spaces on a light ground, which reads on dark and light
    // terminals alike as long as the ground is the light one.
    auto dark = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= width) {
            return false;
        }
        return static_cast<bool>(modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    };
    std::string out;
    for (int y = -kQuiet; y < width + kQuiet; y += 2) {
        for (int x = -kQuiet; x < width + kQuiet; ++x) {
            const bool top = dark(x, y);
            const bool bottom = dark(x, y + 1);
            if (top && bottom) {
                out += " ";
            } else if (top) {
                out += "\u2584"; // light lower half
            } else if (bottom) {
                out += "\u2580"; // light upper half
            } else {
                out += "\u2588";
            }
        }
        out += "\n";
    }
    return out;
}

} // namespace quillmere::board
