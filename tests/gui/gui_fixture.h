// The fixture of the GUI tests: the gtk back end started for each test on the
// (virtual) display and shut down after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"

class GtkBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("KAVREN_PLATFORM");
        // Simulated input reaches the toolkit only as core X events (without
        // XInput 2); the toolkit reads this once, at its first start in the
        // process, so every GUI test sets it whichever runs first.
        setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        ASSERT_EQ(PlatInit("test_gui"), PlatBackend::Gtk) << "no display: run under xvfb-run";
    }
    void TearDown() override { PlatShutdown(); }
};
