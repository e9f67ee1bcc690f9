// A .reg file as `settings import` reads it (parseRegText): its values, or an Error naming what is
// malformed. A file that reads is written again and read back the same.

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/reg_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {
const std::string kKeyPath = "\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quillmere";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quillmere::RegFileContent content;
    try {
        content = quillmere::parseRegText(bytes, kKeyPath);
    } catch (const quillmere::Error&) {
        return 0;
    }
    // The last value of each name (names compare without case, as the store's do), written as
    // regedit writes them, reads back the same.
    std::map<std::string, quillmere::SettingValue> last;
    for (const quillmere::SettingChange& change : content.changes) {
        if (!change.remove) {
            last.insert_or_assign(quillmere::toLowerAscii(change.value.name), change.value);
        }
    }
    std::vector<quillmere::SettingValue> values;
    for (const auto& [folded, value] : last) {
        values.push_back(value);
    }
    const std::string written = quillmere::writeRegText(kKeyPath, values);
    std::vector<quillmere::SettingValue> read_back;
    try {
        for (const quillmere::SettingChange& change :
             quillmere::parseRegText(written, kKeyPath).changes) {
            read_back.push_back(change.value);
        }
    } catch (const quillmere::Error&) {
        std::abort(); // what was read could not be read again once written
    }
    if (read_back != values) {
        std::abort();
    }
    return 0;
}
