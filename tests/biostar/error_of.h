#pragma once

// The message of the Error an action raises, for the client tests.

#include "core/base/error.h"

#include <gtest/gtest.h>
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

} // namespace quillmere
