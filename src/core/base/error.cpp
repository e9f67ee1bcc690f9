#include "core/base/error.h"

namespace quillmere {

std::string refusalText(const ServerRefusal& refusal) {
    if (refusal.message.empty()) {
        return "code " + refusal.code;
    }
    return refusal.message + " (code " + refusal.code + ")";
}

Error refusalError(ServerRefusal refusal) {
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
    return "internal";
}

} // namespace quillmere
