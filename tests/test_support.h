// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dev_sys.h"
#include "tests/engine_fixture.h"

// The message of the fatal error that `action` ends in, or "" with a failure.
inline std::string FatalMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const DeviceExit& exit) {
        EXPECT_EQ(exit.code, 1);
        return exit.message;
    }
    ADD_FAILURE() << "no fatal error";
    return "";
}
