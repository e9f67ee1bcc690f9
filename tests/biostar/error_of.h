#pragma once

// The message of the Error an action raises, for the client tests.

#include "core/base/error.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace quillmere {

// The message of the Error that `action` raises; a test failure when it raises none.
template <typename Action> std::string errorOf(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no Error raised";
    return {};
}

// The Error that `action` raises, with its kind and the server's refusal it carries; a test
// failure (and an internal Error) when it raises none.
template <typename Action> Error raisedBy(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no Error raised";
    return {ErrorKind::internal, "no Error raised"};
}

inline void PrintTo(const ServerRefusal& refusal, std::ostream* out) {
    *out << "code \"" << refusal.code << "\" message \"" << refusal.message << "\"";
}

} // namespace quillmere
