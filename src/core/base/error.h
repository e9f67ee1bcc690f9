#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

// What the server said when it refused a call: the "code" and "message" of a reply envelope that
// is not ok (either empty when the envelope has none).
struct ServerRefusal {
    std::string code;
    std::string message;

    bool operator==(const ServerRefusal&) const = default;
};

// A refusal as a message shows it: "<message> (code C)", or "code C" without a message; a code
// of zeros that is not "0" says it is not the ok code.
std::string refusalText(const ServerRefusal& refusal);

// The one error type of the program: an exception carrying its kind and the message text that
// the handler nearest to the operator shows. A layer that adds context builds a new Error from
// the old text and keeps its kind (and the server's refusal, with withMessage).
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    // An error the server's refusal caused, which it keeps for a caller that words the refusal
    // its own way.
    Error(ErrorKind kind, const std::string& message, ServerRefusal refusal)
        : std::runtime_error(message), kind_(kind),
          refusal_(std::make_shared<const ServerRefusal>(std::move(refusal))) {}
    ErrorKind kind() const { return kind_; }
    std::string message() const { return what(); }
    // The server's refusal behind this error; nullptr when it came from elsewhere.
    const ServerRefusal* serverRefusal() const { return refusal_.get(); }
    // The same error (its kind and the server's refusal) with another message.
    Error withMessage(const std::string& message) const {
        Error changed(kind_, message);
        changed.refusal_ = refusal_;
        return changed;
    }

private:
    ErrorKind kind_;
    // Shared, so that copying the error (as throwing does) cannot throw.
    std::shared_ptr<const ServerRefusal> refusal_;
};

// The Error of kind serverRefused that a refusal raises, worded by refusalText.
Error refusalError(ServerRefusal refusal);

// Runs `call`; when it raises an Error of kind serverRefused, returns the server's refusal
// instead (empty code and message when the error carries none). Any other error passes on.
template <typename Call> std::optional<ServerRefusal> refusalOf(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const Error& error) {
        if (error.kind() != ErrorKind::serverRefused) {
            throw;
        }
        const ServerRefusal* refusal = error.serverRefusal();
        return refusal != nullptr ? *refusal : ServerRefusal{};
    }
    return std::nullopt;
}

// The server's own words for a refusal: its message, or its code when it has none.
inline std::string refusalWords(const ServerRefusal& refusal) {
    return refusal.message.empty() ? refusal.code : refusal.message;
}

// Runs `call`; a refusal of it is raised again as an Error of kind serverRefused worded
// `prefix` + refusalWords, keeping the refusal.
template <typename Call> void raiseRefusalAs(std::string_view prefix, Call&& call) {
    if (const std::optional<ServerRefusal> refused = refusalOf(std::forward<Call>(call))) {
        throw Error(ErrorKind::serverRefused, std::string(prefix) + refusalWords(*refused),
                    *refused);
    }
}

// The kind of `error` when it is an Error, else `otherwise` (an exception of the standard
// library or of a library we use, whose kind the caller knows from where it came).
inline ErrorKind kindOf(const std::exception& error, ErrorKind otherwise) {
    const auto* ours = dynamic_cast<const Error*>(&error);
    return ours != nullptr ? ours->kind() : otherwise;
}

} // namespace quillmere
