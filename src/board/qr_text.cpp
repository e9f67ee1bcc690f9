#include "board/qr_text.h"

#include "core/base/error.h"

#include <memory>
#include <qrencode.h>

namespace quillmere::board {

std::string qrText(const std::string& text) {
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code) {
        throw Error(ErrorKind::input, "Board: the address does not fit a QR code");
    }
    const int width = code->width;
    constexpr int kQuiet = 2;
    // Dark modules are drawn as spaces on a light ground, which reads on dark and light
    // terminals alike as long as the ground is the light one.
    auto dark = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= width) {
            return false;
        }
        return (code->data[y * width + x] & 1) != 0;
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
