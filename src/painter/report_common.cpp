/*
 * Supplies the report's header text, printing time and logo paths, worked out afresh on each call
 * with no state kept between calls.
 */
#include "painter/report_common.h"

#include "core/base/error.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"

#include <array>
#include <ctime>

namespace quillmere::report {

std::string printedHeader(const std::string& stored) {
    return stored.empty() ? std::string(reportHeaderShownWhenEmpty()) : stored;
}

std::string printingMoment() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> text{};
    // A four-digit year gives 19 characters, well inside the 32 bytes. The returned length leaves
    // out the terminating NUL, so the string does too.
    const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return {text.data(), n};
}

std::vector<std::filesystem::path> logoPaths() {
    std::vector<std::filesystem::path> paths{"logo.png"};
    try {
        paths.push_back(settingsFilePath().parent_path() / "logo.png");
    } catch (const Error&) {
        // No settings folder can be named (HOME unset): the current folder's logo alone.
    }
    return paths;
}

} // namespace quillmere::report
