// The side panel of an image opened from the program's start-up, as it is drawn: every text of
// its column fits its control at the program's fonts, and the colour-table belt shows the ramp of
// the image's table. The picture of the panel is kept in the build folder
// (side_panel_screenshot.png) for a person to look at.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/LUTView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void settleSidePanel()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

// The controls of the panel's column whose text is drawn narrower than it needs.
QStringList cutTexts(QWidget* column)
{
    QStringList cut;
    for (QWidget* c : column->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(column))
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(c))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(c))
            text = button->text();
        else if (auto* combo = qobject_cast<QComboBox*>(c))
            text = combo->currentText();
        if (text.isEmpty())
            continue;
        if (c->width() < c->minimumSizeHint().width())
            cut << QStringLiteral("%1 (%2 < %3)").arg(text).arg(c->width()).arg(c->minimumSizeHint().width());
    }
    return cut;
}

} // namespace

// The panel kept the width of an empty panel: "Average" showed as "Averag", "No smoothing" as
// "No smoot", "/ 1000" ran under its field, and "&" of a keep switch showed as a shortcut mark.
TEST(SidePanelLookStartUp, TextsOfThePanelWereCut)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("look.dts"));
    constexpr int kFrames = 1000;
    for (int packet = 0; packet < 2; ++packet) {
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 40, 30, 1, kFrames, 1,
                                    [](SeqImageOnDisk* im) {
                                        for (int64_t f = 0; f < kFrames; ++f) {
                                            auto* px = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                            for (int i = 0; i < 1200; ++i)
                                                px[i] = uint8_t(i % 200);
                                        }
                                        return statusT(0);
                                    },
                                    nullptr, 0),
                  0);
        seq.setDataID("look", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    }
    startedProgram::delegate().applicationOpenFile(path);
    settleSidePanel();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    settleSidePanel();
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(image));
    WindowNS* window = panel.window();
    ASSERT_NE(window, nullptr);
    QWidget* column = window->findChild<QWidget*>(QStringLiteral("panelColumn"));
    ASSERT_NE(column, nullptr);
    const QImage shot = window->grab().toImage();
    shot.save(QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("side_panel_screenshot.png")));

    const QStringList cut = cutTexts(column);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
    EXPECT_GE(column->width(), column->minimumSizeHint().width());
    bool keepSwitchSeen = false;
    for (auto* b : column->findChildren<QAbstractButton*>())
        if (b->text().startsWith(QStringLiteral("Background, ratio"))) {
            keepSwitchSeen = true;
            EXPECT_EQ(b->text(), QStringLiteral("Background, ratio && [Ca] param.")) << "the & is drawn as it is";
        }
    EXPECT_TRUE(keepSwitchSeen);

    // The belt of the grey table: dark at its foot, light at its head.
    QWidget* belt = panel.viewWithTag(9014);
    ASSERT_NE(dynamic_cast<LUTView*>(belt), nullptr);
    const QImage ramp = belt->grab().toImage();
    // The belt's column: the one whose values run widest from foot to head.
    int x = -1, widest = -1;
    for (int c = 0; c < ramp.width(); ++c) {
        const int run = qGray(ramp.pixel(c, ramp.height() * 4 / 5)) - qGray(ramp.pixel(c, ramp.height() * 2 / 5));
        if (std::abs(run) > widest) {
            widest = std::abs(run);
            x = c;
        }
    }
    ASSERT_GE(x, 0);
    const QRgb low = ramp.pixel(x, ramp.height() * 4 / 5), high = ramp.pixel(x, ramp.height() * 2 / 5);
    EXPECT_LT(qGray(low), qGray(high) - 60) << "a ramp from dark at the foot to light at the head";
    EXPECT_NEAR(qRed(high), qBlue(high), 8) << "grey, not coloured";
    EXPECT_NEAR(qRed(high), qGreen(high), 8);

    w->requestClose();
    settleSidePanel();
    startedProgram::takeAlerts();
}
