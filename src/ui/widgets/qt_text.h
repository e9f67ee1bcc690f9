#pragma once

// Text crossing between the core, which holds UTF-8 in std::string, and Qt's QString.

#include <QString>
#include <string_view>

namespace quillmere {

// The UTF-8 text as a QString.
inline QString qtext(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace quillmere
