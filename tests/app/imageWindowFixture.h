#pragma once
// Image windows as the program installs them, for tests that open image files through the
// program's opener; each test gives back the window hooks and closes what it opened.

#include "app/BioImageWindow.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"

#include <gtest/gtest.h>

struct ImageWindowFixture : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
    }
    void TearDown() override
    {
        BioImageUtilDlg::shared().attach(nullptr);
        closeAllTestWindows();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
};
