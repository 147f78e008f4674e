#pragma once
// The common ground of A/D window tests: the application, UTC, not quitting, and the A/D
// settings put back as they were after each test.

#include "AdWindowSettings.h"
#include "ApplicationNS.h"
#include "adFileFixture.h"
#include "qvAppFlags.h"
#include "qvDispatch.h"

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
