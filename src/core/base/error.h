#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmere {

// What went wrong, for the code that decides what to do about it: whether to log in again, to
// retry later, to show a failure or nothing at all. The message says it to the operator; the
// kind says it to the program, which never reads the message for that.
enum class ErrorKind {
    authentication, // the server refused the login or the session; its certificate is not trusted
    network,        // the server could not be reached, or the connection broke
    protocol,       // a reply that is not what the interface sends: a status, broken JSON, a shape
    serverRefused,  // the server answered with an envelope that is not ok
    limit,          // a cap was met: reply size, pages per device, a table's or a file's size
    deadline,       // the run's deadline (or a wait's) passed before it finished
    cancelled,      // the operator or a stop signal asked the work to stop
    store,          // the settings store, a stored value, or a file that was read or written
    input,          // a value the operator gave (a field, an option, a text to import) is refused
    usage,          // the command line names something that does not exist or cannot be used
    internal,       // the program broke a rule of its own (a fault of ours, not of its input)
};

// The kind as a reader would name it: "authentication", "server refused", ...
std::string_view errorKindName(ErrorKind kind);

// The one error type of the program: an exception carrying its kind and the message text that
// the handler nearest to the operator shows. A layer that adds context builds a new Error from
// the old text and keeps its kind.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }
    std::string message() const { return what(); }

private:
    ErrorKind kind_;
};

// The kind of `error` when it is an Error, else `otherwise` (an exception of the standard
// library or of a library we use, whose kind the caller knows from where it came).
inline ErrorKind kindOf(const std::exception& error, ErrorKind otherwise) {
    const auto* ours = dynamic_cast<const Error*>(&error);
    return ours != nullptr ? ours->kind() : otherwise;
}

} // namespace quillmere
