// The tracer's message bridge as the program starts it: a tracer window opened with an image's
// "show" item asks its questions in a QMessageBox titled "QvNeuron" and shows a job on another
// thread behind its window-modal progress sheet, whose Cancel the job hears.

#include "sequence/core/SeqImageOffline.h"

#include "app/BioImageWindow.h"
#include "app/neuronTracingGlue.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct NeuronTracerBridgeTest : ::testing::Test {
    SeqImageOffline* image = nullptr;
    QvNeuronTracerWindow* tracer = nullptr;

    void SetUp() override
    {
        ApplicationNS::shared();
        BioImageWindow::install();
        installNeuronTracingGlue();
        QvNeuronDisplayWindow::setConfigPath(QStringLiteral("/nonexistent/QvNeuron/config"));
        QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
        image = new SeqImageOffline(1);
        const QString title = QStringLiteral("bridge");
        ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), 2, 32, 24, 1, 1, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                       &title, 0),
                  0);
        BioImageWindow* imageWindow = BioImageWindow::windowFor(image);
        ASSERT_NE(imageWindow, nullptr);
        // The image's "QvNeuron" submenu, item "show".
        messageT show{31030, 4082, 0, nullptr};
        ASSERT_EQ(imageWindow->doCommand(&show), 0);
        const auto windows = neuronTracingWindowsOf(image);
        ASSERT_FALSE(windows.empty());
        tracer = windows.front();
    }
    void TearDown() override
    {
        QvNeuronDisplayWindow::setOpenPanel({});
        delete image;
        qvDrainMainQueue();
    }
};

} // namespace

TEST_F(NeuronTracerBridgeTest, questionsAreAskedInAQvNeuronMessageBoxOfTheirType)
{
    QString caption;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        buttons = int(box->buttons().size());
        icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("No"))
                b->click();
    });
    const int answer = guiMessageBox(guiWindowOf(tracer->window()), "Save the neurites first?", "ignored",
                                     nsMb::YesNo | nsMb::IconWarning);
    EXPECT_EQ(answer, nsMb::IdNo);
    EXPECT_EQ(caption, QStringLiteral("QvNeuron"));
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(icon, QMessageBox::Warning);
}

TEST_F(NeuronTracerBridgeTest, aBackgroundJobRunsBehindTheWindowModalSheetAndHearsCancel)
{
    QvNeuronDisplayWindow* controller = tracer->displayController();
    ASSERT_NE(controller, nullptr);
    std::atomic<bool> reported{false};
    uint32_t status = 0;
    std::thread worker([&] {
        guiRunProgressJob(
            guiWindowOf(controller), 0,
            [](GuiProgressJob* job) {
                void* flag = nullptr;
                guiProgressJobGetArgs(job, &flag, nullptr);
                guiProgressJobSetTitle(job, "Building Neurites...");
                guiProgressJobUpdate(job, 25);
                static_cast<std::atomic<bool>*>(flag)->store(true);
                for (int i = 0; i < 10000 && !guiProgressJobWasCancelled(job); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                guiProgressJobExit(job, 0);
            },
            &reported, nullptr, &status);
    });
    const auto sheetShowsTheJob = [&] {
        QProgressDialog* s = controller->progressSheet();
        return reported.load() && s && s->value() == 25 && s->labelText() == QStringLiteral("Building Neurites...");
    };
    const bool shown = qvRunMainQueueUntil(sheetShowsTheJob, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    QProgressDialog* sheet = controller->progressSheet();
    if (!shown || !sheet) {
        guiProgressJobRequestCancel();
        worker.join();
        FAIL() << "the sheet never showed the job";
    }
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), tracer->window());
    // A second job while this one runs is refused as busy, not run.
    EXPECT_EQ(guiRunProgressJob(guiWindowOf(controller), 0, [](GuiProgressJob*) {}, nullptr, nullptr, nullptr),
              GUI_JOB_BUSY);
    controller->progressCancel()->click();
    worker.join();
    qvDrainMainQueue();
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(controller->progressSheet(), nullptr);
}
