#pragma once

// Plain-text columns for the terminal: every column as wide as its widest cell (in characters,
// not bytes), separated by two blanks, the last column not padded.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::cli {

// Characters of UTF-8 text (bytes that do not continue a character).
std::size_t displayWidth(std::string_view utf8);

void writeColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  std::string_view indent = "");

} // namespace quillmere::cli
