#pragma once

// Plain-text columns for the terminal: every column as wide as its widest cell (in terminal
// columns, as displayWidth counts them), separated by two blanks, the last column not padded.
// Cells are shown as terminalText gives them.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::cli {

// Text from a server or a file made safe to show on a terminal: every control character (C0,
// DEL, C1; ESC among them) becomes a visible escape, \x1B or \u009B, and a byte that is not
// valid UTF-8 becomes U+FFFD, so no text can move the cursor, retitle or clear the terminal.
// With keepLineFeeds a line feed stays as it is.
std::string terminalText(std::string_view text, bool keepLineFeeds = false);

void writeColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  std::string_view indent = "");

} // namespace quillmere::cli
