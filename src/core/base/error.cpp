/*
 * Puts server refusals and error kinds into words. refusalError builds its message with
 * refusalText and keeps the refusal itself in the Error, so that a caller can word it differently
 * later. errorKindName stands apart and returns views of string literals, which stay valid for the
 * whole run.
 */
#include "core/base/error.h"

namespace quillmere {

std::string refusalText(const ServerRefusal& refusal) {
    // "0000" is not the ok code "0": said plainly, lest a "Success" read as a failure puzzle.
    const bool zeros_only = refusal.code.size() > 1 &&
                            refusal.code.find_first_not_of('0') == std::string::npos;
    // True for "00" or "0000"; a lone "0" and an empty code take the ordinary wording below.
    if (zeros_only) {
        // Long runs are shortened: 15 zeros show as "000000000000... (15 digits)".
        const std::string shown = refusal.code.size() > 12
                                      ? std::string(12, '0') + "... (" +
                                            std::to_string(refusal.code.size()) + " digits)"
                                      : refusal.code;
        return "the reply's code is " + shown + ", not the ok code 0" +
               (refusal.message.empty() ? "" : " (its message: " + refusal.message + ")");
    }
    if (refusal.message.empty()) {
        return "code " + refusal.code;
    }
    return refusal.message + " (code " + refusal.code + ")";
}

Error refusalError(ServerRefusal refusal) {
    // Built before the refusal is moved into the Error, while its strings are still intact.
    const std::string text = refusalText(refusal);
    return {ErrorKind::serverRefused, text, std::move(refusal)};
}

std::string_view errorKindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::authentication:
        return "authentication";
    case ErrorKind::network:
        return "network";
    case ErrorKind::protocol:
        return "protocol";
    case ErrorKind::serverRefused:
        return "server refused";
    case ErrorKind::limit:
        return "limit";
    case ErrorKind::deadline:
        return "deadline";
    case ErrorKind::cancelled:
        return "cancelled";
    case ErrorKind::store:
        return "store";
    case ErrorKind::input:
        return "input";
    case ErrorKind::usage:
        return "usage";
    case ErrorKind::internal:
        return "internal";
    }
    // Reached only by a value outside the enumerators, since every named kind returns above.
    return "internal";
}

} // namespace quillmere
