#pragma once
// What the image window tests of time-course plots share: the program's image windows with the
// time-course computation installed, and checks of an image's plot windows.

#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "sequence/measure/CalcMeanRec.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "app/model/imageDocuments.h"
#include "tests/app/nativeImageWindow.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowNS.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Image windows as the program installs them; every document closed afterwards.
struct SeqPlotWindowsFixture : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        installTimeCourseComputation();
        BioImageWindow::install();
    }
    void TearDown() override
    {
        ImageDocumentList::shared().closeAll();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    QTemporaryDir dir;
};

// The image's plot window of a kind, or null.
inline SeqPlotWindowT* seqPlotsWindowOf(const SeqImage* image, int32_t kind)
{
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image))
        if (p->plot() && p->plot()->kind == kind)
            return p;
    return nullptr;
}

inline bool seqPlotsShown(SeqPlotWindowT* p) { return p && p->isOpen() && p->window() && p->window()->isVisibleNS(); }

// The raw1 plot of the window shows one curve of the constant frames' values 10, 20, 30.
inline void expectRaw1Means(SeqPlotWindowT* raw1)
{
    ASSERT_NE(raw1, nullptr);
    SeqPlotBase* plot = raw1->plot();
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->pointCount(), 3);
    ASSERT_EQ(plot->unitCount(), 1);
    for (int64_t f = 0; f < 3; ++f) {
        EXPECT_FLOAT_EQ(plot->value(0, f, 0), float(10 * (f + 1))) << "frame " << f;
        EXPECT_DOUBLE_EQ(plot->timeOfPoint(f), 0.5 * double(f)) << "frame " << f;
    }
}
