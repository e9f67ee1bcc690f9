/*
 * Makes text printable on a terminal and lays rows out in columns. writeColumns first passes the
 * cells through terminalText and measures the result, so a width counts an escape as it is shown.
 * The widths need every row, so nothing is written until all rows have been converted and
 * measured.
 */
#include "cli/text_table.h"

#include "core/base/text.h"

#include <algorithm>
#include <cstdio>

namespace quillmere::cli {

namespace {

std::string escaped(const char* format, unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

} // namespace

std::string terminalText(std::string_view text, bool keepLineFeeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 || c == 0x7F) && !(keepLineFeeds && c == '\n')) {
                out += escaped("\\x%02X", c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const auto [code, length] = decodeUtf8At(text, i);
        // Skipping a single byte keeps the loop moving and lets decoding resume at the next one.
        if (length == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            ++i;
        } else if (code <= 0x9F) {
            out += escaped("\\u%04X", static_cast<unsigned>(code)); // a C1 control
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

void writeColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  std::string_view indent) {
    std::vector<std::vector<std::string>> shown;
    shown.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        cells.reserve(row.size());
        for (const std::string& cell : row) {
            cells.push_back(terminalText(cell));
        }
        shown.push_back(std::move(cells));
    }
    std::vector<std::size_t> widths;
    for (const auto& row : shown) {
        // Rows may differ in length: the list of widths only grows, and a new column starts at 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    for (const auto& row : shown) {
        std::string line(indent);
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                // With a column width of 7, a cell of width 3 gets 7 - 3 + 2 = 6 blanks. The width
                // is the column's maximum, so the subtraction cannot wrap below zero.
                line.append(widths[i] - displayWidth(row[i]) + 2, ' ');
            }
        }
        out << line << "\n";
    }
}

} // namespace quillmere::cli
