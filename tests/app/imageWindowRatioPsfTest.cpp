// The image window's ratio, PSF and shining-dot items and the image's own context items, run as
// the user reaches them: through the option items of the window and its secondary-click menu.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "sequence/core/view/BioImageView.h"
#include "app/BioImageWindow.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/OverlayLink.h"
#include "fitting/view/PsfFitDialog.h"
#include "ratio/view/RatioCaParamDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "view3d/view/ShiningDot3DController.h"
#include "app/model/imageDocuments.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/whenDialogUp.h"
#include "platform/dispatch/qvDispatch.h"
#include "app/view3dGlue.h"
#include "platform/gui/WindowNS.h"
#include "tests/app/openWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

struct RatioPsfWindowTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        // The shining-dot view lets go of its image when the image goes, as in the program.
        installView3dGlue();
    }
    void TearDown() override
    {
        installImageOptionMenus(false);
        closeAllTestWindows();
        qvDrainMainQueue();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    QTemporaryDir dir;
    // 40 x 30 unsigned 8-bit pixels, `planes` z planes, a spot in the middle.
    BioImageWindow* openStack(const QString& name, int64_t planes)
    {
        SeqImageOffline seq(1);
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 40, 30, 1, 1, planes,
                                    [planes](SeqImageOnDisk* im) -> statusT {
                                        for (int64_t z = 0; z < planes; ++z) {
                                            auto* d = static_cast<uint8_t*>(im->rawDataPtr(0, 0, z));
                                            for (int y = 0; y < 30; ++y)
                                                for (int x = 0; x < 40; ++x) {
                                                    const double dx = x - 20.3, dy = y - 14.6, dz = double(z) - 2.2;
                                                    d[y * 40 + x] = uint8_t(
                                                        10 + 200 * std::exp(-0.5 * ((dx * dx + dy * dy) / 4.0 + dz * dz / 2.0)));
                                                }
                                        }
                                        return 0;
                                    },
                                    nullptr, 0),
                  0);
        return openNativeImageInWindow(seq, dir.filePath(name));
    }
};


statusT runOption(BioImageWindow* w, int64_t tag)
{
    messageT run{31030, tag, 0, nullptr};
    return statusT(w->doCommand(&run));
}

} // namespace

TEST_F(RatioPsfWindowTest, RatioItemEditsTheImageRecordAndCancelPutsItBack)
{
    BioImageWindow* w = openStack(QStringLiteral("ratio.dts"), 1);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->saveBackHeaderNeeded = false;
    whenModalDialogUp<RatioCaParamDialog>([](RatioCaParamDialog* d) {
        d->click(27);   // F/F0
        d->click(2);
    });
    EXPECT_EQ(runOption(w, 4037), 0);
    EXPECT_EQ(img->ratio.ratioMode, 0);
    EXPECT_FALSE(img->saveBackHeaderNeeded);

    whenModalDialogUp<RatioCaParamDialog>([](RatioCaParamDialog* d) {
        d->click(27);
        d->click(1);
    });
    EXPECT_EQ(runOption(w, 4037), 0);
    EXPECT_EQ(img->ratio.ratioMode, 1);
    EXPECT_TRUE(img->saveBackHeaderNeeded);
    EXPECT_TRUE(img->plotUpdatePending);
}

TEST_F(RatioPsfWindowTest, PsfItemNeedsAStackAndAROIAndLogsTheFit)
{
    BioImageWindow* flat = openStack(QStringLiteral("flat.dts"), 1);
    BioImageWindow* w = openStack(QStringLiteral("stack.dts"), 5);
    ASSERT_TRUE(flat && w);
    // A single plane: nothing to fit, nothing asked.
    flat->image->roiList.add(Roi(rectT<double>(12, 6, 17, 17)));
    EXPECT_EQ(runOption(flat, 4094), 0);
    w->activate(true);

    EXPECT_EQ(runOption(w, 4094), 266) << "no ROI";
    EXPECT_EQ(currentErrorText(), QStringLiteral("no ROI selected"));
    w->image->roiList.add(Roi(rectT<double>(12, 6, 17, 17)));
    whenModalDialogUp<PsfFitDialog>([](PsfFitDialog* d) {
        EXPECT_EQ(d->field(5)->value(), 5);
        d->accept();
    });
    EXPECT_EQ(runOption(w, 4094), 0);
}

// "Deconvolution 3D using a PSF image...": the PSF pop-up lists the other stacks front to back,
// so the one brought forward last before the image is offered first (they were listed in the
// order of their documents' addresses, whichever had been in front).
TEST_F(RatioPsfWindowTest, PsfDeconvolutionOffersTheOtherStacksFrontToBack)
{
    BioImageWindow* w = openStack(QStringLiteral("image.dts"), 4);
    BioImageWindow* a = openStack(QStringLiteral("beadA.dts"), 4);
    BioImageWindow* b = openStack(QStringLiteral("beadB.dts"), 4);
    ASSERT_TRUE(w && a && b && w->window() && a->window() && b->window());
    const QString titleA = a->image->windowTitle, titleB = b->image->windowTitle;
    for (BioImageWindow* last : {a, b, a}) {
        last->window()->makeKeyAndOrderFront();
        w->window()->makeKeyAndOrderFront();
        QStringList items;
        whenModalDialogUp<WindowNS>([&items](WindowNS* d) {
            if (auto* box = d->findChild<QComboBox*>())
                for (int i = 0; i < box->count(); ++i)
                    items << box->itemText(i);
            for (QAbstractButton* button : d->findChildren<QAbstractButton*>())
                if (button->text() == QStringLiteral("Cancel")) {
                    button->click();
                    break;
                }
        });
        EXPECT_EQ(runOption(w, 4097), 257);
        const QStringList expected = last == a ? QStringList{titleA, titleB} : QStringList{titleB, titleA};
        EXPECT_EQ(items.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    }
}

TEST_F(RatioPsfWindowTest, ShiningDotItemOpensAndClosesTheImageView)
{
    BioImageWindow* w = openStack(QStringLiteral("dot.dts"), 4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(shiningDotOfImage(w->image), nullptr);
    EXPECT_EQ(runOption(w, 4092), 0);
    ShiningDot3DController* dot = shiningDotOfImage(w->image);
    ASSERT_NE(dot, nullptr);
    ASSERT_NE(dot->window(), nullptr);
    EXPECT_EQ(runOption(w, 4092), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(shiningDotOfImage(w->image), nullptr) << "the second choice closes it";
    EXPECT_EQ(runOption(w, 4092), 0);
    ASSERT_NE(shiningDotOfImage(w->image), nullptr);
    shiningDotOfImage(w->image)->close();
    QCoreApplication::processEvents();
}

TEST_F(RatioPsfWindowTest, ContextMenuIsHeadedByExportEndsWithScaleAndUnlinksTheOverlay)
{
    BioImageWindow* under = openStack(QStringLiteral("under.dts"), 1);
    BioImageWindow* over = openStack(QStringLiteral("over.dts"), 1);
    ASSERT_TRUE(under && over);
    under->activate(true);
    BioImageView* view = under->imageView();
    ASSERT_NE(view, nullptr);
    QStringList titles, exports;
    std::function<void(QMenu&)> act;
    under->roiContextMenuRunner = [&](QMenu& menu) {
        titles.clear();
        exports.clear();
        for (QAction* a : menu.actions()) {
            titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (a->menu())
                for (QAction* e : a->menu()->actions())
                    exports << e->text();
        }
        if (act)
            act(menu);
    };
    const auto openMenu = [&] {
        const QPoint at(2, 2);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &e);
    };
    openMenu();
    ASSERT_GE(titles.size(), 3);
    // The Export submenu heads the menu; in an empty area the copied items follow it.
    EXPECT_EQ(titles.front(), QStringLiteral("Export"));
    EXPECT_EQ(titles[1], QStringLiteral("-")) << "empty area: the copied items come next";
    EXPECT_EQ(titles.back(), QStringLiteral("Scale..."));
    EXPECT_EQ(titles.count(QStringLiteral("Export")), 1);
    EXPECT_TRUE(exports.contains(QStringLiteral("TIFF...")));
    EXPECT_TRUE(exports.contains(QStringLiteral("Parameter file of this image segment (.qvprm)")));
    EXPECT_FALSE(titles.join(QLatin1Char('|')).contains(QStringLiteral("unlink")));

    ASSERT_EQ(linkOverlay(&under->image->overlayLink, &over->image->overlayLink), 0);
    const QString overTitle = over->window()->windowTitle();
    act = [&](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (a->text().startsWith(QStringLiteral("unlink the overlaying")))
                a->trigger();
    };
    openMenu();
    EXPECT_TRUE(titles.contains(QStringLiteral("unlink the overlaying [%1]").arg(overTitle))) << titles.join('|').toStdString();
    EXPECT_EQ(titles.back(), QStringLiteral("Scale..."));
    EXPECT_EQ(under->image->overlayLink.target, nullptr) << "the item unlinks";
    under->roiContextMenuRunner = nullptr;
}
