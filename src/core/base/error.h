#pragma once

#include <stdexcept>
#include <string>

namespace quillmere {

// The one error type of the program: an exception carrying the message text that the handler
// nearest to the operator shows. A layer that adds context builds a new Error from the old text.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

} // namespace quillmere
