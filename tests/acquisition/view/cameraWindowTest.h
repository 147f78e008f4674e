#pragma once
// The base of the camera window tests: the panels get their windows from the window layer, with
// the preference records fresh before and after each test.

#include "BioImageDialog.h"
#include "BioImageDialogWindow.h"
#include "prefRecords.h"

#include <gtest/gtest.h>

class CameraWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        installCameraPanelWindows();
    }
    void TearDown() override
    {
        BioImageDialog::windowFactory() = nullptr;
        PrefRecordRegistry::shared().reset();
    }
};
