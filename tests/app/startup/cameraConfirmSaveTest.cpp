// The camera panel's questions before a run's frames go, reached as a user reaches them in the
// started program: quitting and starting a sequence with an unsaved run, and a segment series
// whose segments are saved without auto-save.
#include "tests/app/startup/startedProgram.h"

#include "acquisition/BioImageDialog.h"
#include "app/qvrn_cocoa.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "ui/windowT.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace {

const QString kConfirmSave = QStringLiteral("Save the sequence?");

BioImageDialog& panelWithUnsavedRun()
{
    startedProgram::delegate();
    BioImageDialog* p = gCameraPanel[0];
    EXPECT_NE(p, nullptr);
    p->showPanel();
    p->seqImage.dataLoaded = true;
    p->seqImage.hasUnsavedRun = true;
    p->seqImage.skipConfirmSave = false;
    return *p;
}

} // namespace

// Regression: the question was never installed, so every quit with an unsaved run was refused
// with a beep.
TEST(CameraConfirmSave, quittingWithAnUnsavedRunAsksAndOnlyCancelKeepsTheProgram)
{
    BioImageDialog& p = panelWithUnsavedRun();
    modalSteps::run({[] { return modalSteps::click(kConfirmSave, 6); }});
    EXPECT_FALSE(startedProgram::delegate().applicationShouldTerminate());
    EXPECT_TRUE(p.seqImage.dataLoaded);
    EXPECT_TRUE(p.seqImage.hasUnsavedRun);

    modalSteps::run({[] { return modalSteps::click(kConfirmSave, 1); }});
    EXPECT_TRUE(startedProgram::delegate().applicationShouldTerminate());
    EXPECT_FALSE(p.seqImage.dataLoaded);
    EXPECT_FALSE(p.seqImage.hasUnsavedRun);

    // Nothing left to save: no question, the quit goes on.
    EXPECT_TRUE(startedProgram::delegate().applicationShouldTerminate());
}

TEST(CameraConfirmSave, aSegmentSeriesWithoutAutoSaveAsksToSwitchItOn)
{
    startedProgram::delegate();
    BioImageDialog* p = gCameraPanel[0];
    ASSERT_NE(p, nullptr);
    p->showPanel();
    windowT* w = startedProgram::cameraPanelWindow(p);
    ASSERT_NE(w, nullptr);
    auto* series = qobject_cast<QAbstractButton*>(w->viewWithTag(39));
    ASSERT_NE(series, nullptr);
    p->seqImage.isSegmentsSeq = true;
    p->seqImage.isSegmentsAutoSave = false;
    p->seqImage.isSegmentsAutoRun = false;
    p->window()->refresh();   // the series box is enabled with segment series on
    ASSERT_TRUE(series->isEnabled());
    const QString title = QStringLiteral("Segment series");

    modalSteps::run({[&] { return modalSteps::click(title, 3); }});
    series->click();
    EXPECT_FALSE(p->seqImage.isSegmentsAutoSave);
    EXPECT_FALSE(p->seqImage.isSegmentsAutoRun);

    modalSteps::run({[&] { return modalSteps::click(title, 2); }});
    series->click();
    EXPECT_TRUE(p->seqImage.isSegmentsAutoSave);
    EXPECT_TRUE(p->seqImage.isSegmentsAutoRun);
    series->click();   // and off again before the idle step starts a segment
    EXPECT_FALSE(p->seqImage.isSegmentsAutoRun);
    p->seqImage.isSegmentsSeq = false;
    p->window()->refresh();
}
