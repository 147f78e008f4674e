#pragma once
// The common ground of A/D window tests: the application, UTC, not quitting, and the A/D
// settings put back as they were after each test.

#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

namespace adfix {

struct WindowFixture : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        useUtc();
        gQuittingFlag.store(false);
        savedSettings = adWindowSettings();
    }
    void TearDown() override
    {
        adWindowSettings() = savedSettings;
        qvDrainMainQueue();
    }
    AdWindowSettings savedSettings;
};

} // namespace adfix
