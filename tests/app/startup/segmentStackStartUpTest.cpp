// Segments opened as one stack from the program's File > Open panel ("open as a stack"), and the
// stack's settings going back into the first segment's packet when its window closes.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "image/formats/NativeImageFile.h"
#include "image/formats/SeqImageOfflineCombinedSegments.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

namespace {

void settleStack()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

// One packet of `frames` 8 x 8 frames of 16-bit pixels, pixel 0 of frame f holding base + f.
void writeSegment(const QString& path, int frames, int base, uint32_t recordTime, float pixelSize)
{
    SeqImageOffline im(1);
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, frames, 1, nullptr, nullptr, 0), 0);
    for (int f = 0; f < frames; ++f) {
        static_cast<uint16_t*>(im.rawDataPtr(f, 0, 0))[0] = uint16_t(base + f);
        im.timeStamps.push_back(uint32_t(100 * f));
    }
    im.recordTimeSec = recordTime;
    im.pixelSizeUm = pixelSize;
    im.setDataID("seg", false);
    ASSERT_EQ(appendNativeImagePacket(&im, fileT(QUrl::fromLocalFile(path))), 0);
}

// Answers the open panel once it shows: both files typed into its name field, "open as a
// stack" ticked, Open. The panel lists its folder in the background, so the answer is given
// again until the panel takes it.
void chooseAsStack(const QString& folder, const QStringList& names, int* shown)
{
    // Owned by the application: a test that ends before the poll's next tick (which stops and
    // deletes it) would otherwise leave the timer to the leak check at exit.
    auto* poll = new QTimer(qApp);
    auto answered = std::make_shared<std::pair<bool, QPointer<QFileDialog>>>();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder, names, shown, answered] {
        // Answered once: the panel gone or hidden ends the polling (later panels are not ours).
        if (answered->first && (!answered->second || !answered->second->isVisible())) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(top);
            if (!panel || !panel->isVisible())
                continue;
            if (answered->second != panel) {
                *answered = {true, panel};
                ++*shown;
                panel->setDirectory(folder);
            }
            auto* stack = panel->findChild<QCheckBox*>();
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!stack || !name)
                return;
            EXPECT_EQ(stack->text(), QStringLiteral("open as a stack"));
            stack->setChecked(true);
            QStringList quoted;
            for (const QString& n : names)
                quoted << QLatin1Char('"') + n + QLatin1Char('"');
            name->setText(quoted.join(QLatin1Char(' ')));
            QMetaObject::invokeMethod(panel, "accept");
            return;
        }
    });
    poll->start(50);
}

} // namespace

TEST(SegmentStackStartUp, filesOpenedAsAStackWriteTheirSettingsIntoTheFirstSegment)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    const bool savedSwitch = imageWindowSettings().saveBackParams;
    imageWindowSettings().saveBackParams = true;
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.dts")), b = dir.filePath(QStringLiteral("b.dts"));
    writeSegment(b, 2, 500, 1700000060, 0.5f);   // recorded after a: its frames come second
    writeSegment(a, 3, 100, 1700000000, 0.5f);
    QFile later(b);
    ASSERT_TRUE(later.open(QIODevice::ReadOnly));
    const QByteArray bBefore = later.readAll();
    later.close();

    QAction* open = startedProgram::menuItem(QStringLiteral("Open"));
    ASSERT_NE(open, nullptr);
    const size_t before = ImageDocumentList::shared().documents().size();
    int shown = 0;
    chooseAsStack(dir.path(), {QStringLiteral("b.dts"), QStringLiteral("a.dts")}, &shown);
    open->trigger();
    settleStack();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1) << startedProgram::takeAlerts().join('\n').toStdString();
    auto* stack = dynamic_cast<SeqImageOfflineCombinedSegments*>(ImageDocumentList::shared().last());
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->frameCount, 5);
    EXPECT_EQ(static_cast<uint16_t*>(stack->rawDataPtr(0, 0, 0))[0], 100);
    EXPECT_EQ(static_cast<uint16_t*>(stack->rawDataPtr(3, 0, 0))[0], 500);
    EXPECT_EQ(stack->timeStamps[3], 60000u);
    BioImageWindow* w = BioImageWindow::windowFor(stack);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(stack->inFirstSegmentsFile());

    stack->pixelSizeUm = 0.8f;
    stack->headerNeedsSaving = true;
    w->requestClose();
    settleStack();

    SeqImageOffline first(1);
    PacketLocation at(QUrl::fromLocalFile(a), 0);
    ASSERT_EQ(openImageDataFile(&first, &at, false), 0);
    EXPECT_FLOAT_EQ(first.pixelSizeUm, 0.8f) << "the stack's setting went into the first segment";
    EXPECT_EQ(first.frameCount, 3);
    ASSERT_TRUE(later.open(QIODevice::ReadOnly));
    EXPECT_EQ(later.readAll(), bBefore) << "the later segment's file is not written";
    imageWindowSettings().saveBackParams = savedSwitch;
    startedProgram::takeAlerts();
}

// The 3-D items of the front image's option menu are offered once the program's 3-D views are in
// (they were always greyed): the views as the image allows, the 3-D movie only while its view
// has drawn a scene.
TEST(SegmentStackStartUp, theThreeDItemsAreOfferedForTheFrontImage)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.dts"));
    writeSegment(path, 3, 100, 1700000000, 0.5f);
    const size_t before = ImageDocumentList::shared().documents().size();
    startedProgram::delegate().applicationOpenFile(path);
    settleStack();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    settleStack();
    const struct {
        const char* text;
        bool enabled;
    } items[] = {{"3D View of a 2D image...", true},       {"3D View of Z reconstruction...", false},
                 {"3D View of Temporal Stack...", true},   {"3D View of stack images...", true},
                 {"3D View in Igor", true}};
    for (const auto& c : items) {
        QAction* item = startedProgram::validatedMenuItem(QString::fromLatin1(c.text));
        ASSERT_NE(item, nullptr) << c.text;
        EXPECT_EQ(item->isEnabled(), c.enabled) << c.text;
    }
    w->requestClose();
    settleStack();
    startedProgram::takeAlerts();
}
