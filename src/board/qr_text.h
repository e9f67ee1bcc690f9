#pragma once

// A QR code of a text (the board's address) drawn for a terminal, two rows of modules to a line
// with the half-block characters, dark on light with its quiet zone, so a phone can scan it.

#include <string>

namespace quillmere::board {

// Raises Error when the text does not fit a QR code.
std::string qrText(const std::string& text);

} // namespace quillmere::board
