// "Line Compress..." of a sequence window, run as the user runs it: the option item, its dialog
// and the new line-compressed image's window.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "app/BioImageWindow.h"
#include "fitting/frap/lineCompress.h"
#include "fitting/view/LineCompressDialog.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/messageT.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSpinBox>
#include <QTimer>

namespace {

struct LineCompressWindowTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        saved = lineCompressSettings();
    }
    void TearDown() override
    {
        lineCompressSettings() = saved;
        installImageOptionMenus(false);
        closeAllTestWindows();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    LineCompressSettings saved;
    QTemporaryDir dir;
};

// Runs `step` once the line compress dialog is up.
void whenLineCompressDialogUp(const std::function<void(LineCompressDialog*)>& step)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (auto* d = dynamic_cast<LineCompressDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(d);
        }
    });
    timer->start(10);
}

void clickLine(LineCompressDialog* d, int tag)
{
    if (auto* b = qobject_cast<QAbstractButton*>(d->control(tag)))
        b->click();
}

} // namespace

TEST_F(LineCompressWindowTest, ItemAsksThenShowsOneLinePerFrame)
{
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq);   // 8 x 6, frames of 10, 20 and 30
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath(QStringLiteral("lc.dts")));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(optionItemState(w->image, 4073).enabled);
    const size_t docs = ImageDocumentList::shared().documents().size();
    messageT run{31030, 4073, 0, nullptr};

    // Cancel: nothing made, the settings as they were.
    whenLineCompressDialogUp([](LineCompressDialog* d) {
        EXPECT_FALSE(d->control(52)->isEnabled()) << "no active ROI";
        EXPECT_FALSE(d->control(15)->isEnabled()) << "highest is the first choice";
        clickLine(d, 123);
        d->reject();
    });
    EXPECT_EQ(w->doCommand(&run), 257);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), docs);
    EXPECT_TRUE(lineCompressSettings().highest);

    whenLineCompressDialogUp([](LineCompressDialog* d) {
        clickLine(d, 123);   // average
        EXPECT_TRUE(d->control(15)->isEnabled());
        EXPECT_TRUE(d->control(21)->isEnabled());
        d->number(22)->setValue(0);
        d->accept();
    });
    EXPECT_EQ(w->doCommand(&run), 0);
    flushImageWindowEvents();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), docs + 1);
    EXPECT_TRUE(lineCompressSettings().average);
    EXPECT_EQ(lineCompressSettings().extremeN, 1) << "an N of 0 is kept as 1";
    SeqImageOnDisk* made = ImageDocumentList::shared().documents().back().get();
    EXPECT_EQ(made->windowTitle, QStringLiteral("TC01 compress"));
    EXPECT_NE(BioImageWindow::windowFor(made), nullptr);
    const auto* px = static_cast<const uint8_t*>(made->rawDataPtr(0, 0, 0));
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px[k * 8 + x], 10 * (k + 1));
}

TEST_F(LineCompressWindowTest, RegressionTheDialogOpensRightOfTheImageWindow)
{
    // It opened where the window layer put dialogs, not beside the image it compresses.
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq);
    QWidget owner;
    owner.setGeometry(20, 40, 120, 80);
    owner.show();
    flushImageWindowEvents();
    QRect dialogFrame;
    whenLineCompressDialogUp([&dialogFrame](LineCompressDialog* d) {
        dialogFrame = placementNS::frameOf(d);
        d->reject();
    });
    EXPECT_EQ(dialogLineCompress(&seq, &owner), 257);
    const QRect o = placementNS::frameOf(&owner);
    ASSERT_FALSE(dialogFrame.isNull());
    EXPECT_EQ(dialogFrame.left(), o.right() + 1 + 2) << "2 points right of the window";
    EXPECT_EQ(dialogFrame.top(), o.top()) << "their tops even";
}
