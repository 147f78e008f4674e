#pragma once
// Image windows as the program installs them, for tests that open image files through the
// program's opener; each test gives back the window hooks and closes what it opened.

#include "app/BioImageWindow.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/BioImageView.h"

#include <QTemporaryDir>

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
    QTemporaryDir dir;
    BioImageWindow* w = nullptr;
    SeqImageOnDisk* img = nullptr;
    BioImageView* view = nullptr;
    // The three-frame 8 x 6 image of makeThreeFrameImage written as `name` and opened in its
    // window.
    void openThreeFrameImage(const QString& name)
    {
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        w = openNativeImageInWindow(seq, dir.filePath(name));
        flushImageWindowEvents();
        ASSERT_NE(w, nullptr);
        img = w->image;
        view = w->imageView();
        ASSERT_NE(view, nullptr);
    }
};
