#pragma once
// The base of the camera window tests: the panels get their windows from the window layer, with
// the preference records fresh before and after each test.

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "app/prefs/prefRecords.h"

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
