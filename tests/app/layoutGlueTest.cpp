// The figure layouts wired into the program: opening a saved layout package through the document
// opener, and a graph window's "append to Layout" ending in the general layout.
#include "platform/gui/ApplicationNS.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/ImageNS.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/LayoutWindowT.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "app/layoutGlue.h"
#include "ui/messageT.h"
#include "app/model/openerHooks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void flushLayoutEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void closeLayoutWindows()
{
    for (WindowNS* w : NSApp()->windows())
        if (auto* c = dynamic_cast<LayoutWindowController*>(w->windowController())) {
            if (c->layout())
                c->layout()->setIsDirty(false);
            if (windowT* t = c->windowt()) {
                t->close();
                delete t;
            }
        }
    flushLayoutEvents();
}

class LayoutGlueTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override
    {
        installLayoutGlue();
        closeLayoutWindows();
    }
    void TearDown() override
    {
        closeLayoutWindows();
        setFrontLayoutReceiver({});
        setFrontLayoutPaster({});
        openerHooks().openLayout = nullptr;
    }
};

} // namespace

TEST_F(LayoutGlueTest, OpeningASavedPackageGivesAWindowTitledByItsName)
{
    const QUrl url = QUrl::fromLocalFile(dir.filePath("fig 3.layout"));
    {
        LayoutController doc;
        LayoutPicture pic;
        pic.data = pdfPageNS(QSizeF(120, 80), [](QPainter& p) { p.fillRect(QRectF(0, 0, 120, 80), Qt::red); });
        pic.size = vec2<double>(120, 80);
        const vec2<double> at(40, 50);
        doc.addImage(pic, &at, false);
        ASSERT_EQ(doc.save(url, false, false), 0);
    }
    PacketLocation request(url, 0);
    ASSERT_EQ(OpenOneFile(&request, nullptr, false, false, nullptr, nullptr, false), 0);
    LayoutWindowController* c = LayoutWindowController::frontOne();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, LayoutWindowController::existingGeneralOne());
    EXPECT_EQ(c->window()->title(), "fig 3.layout");
    ASSERT_TRUE(c->layout()->waitUntilLoaded());
    ASSERT_EQ(c->layout()->elements().size(), 1u);
    EXPECT_TRUE(c->layout()->elements()[0]->destRect().sameAs(rectT<double>(40, 50, 120 * 0.37, 80 * 0.37)));
    EXPECT_TRUE(c->layout()->isFileValid());
    EXPECT_FALSE(c->layout()->isDirty());
}

TEST_F(LayoutGlueTest, OpeningADamagedPackageReportsTheReadersStatus)
{
    const QString pkg = dir.filePath("bad.layout");
    ASSERT_TRUE(QDir().mkpath(pkg));
    QFile params(pkg + "/parameters");
    ASSERT_TRUE(params.open(QIODevice::WriteOnly));
    params.write(QByteArray(40, '\0')); // shorter than the 100-byte header
    params.close();
    EXPECT_EQ(openerHooks().openLayout(QUrl::fromLocalFile(pkg)), 260);
}

TEST_F(LayoutGlueTest, GraphWindowsAppendToLayoutEndsInTheGeneralLayout)
{
    auto* window = new WindowNS(QRectF(100, 100, 300, 200));
    window->setTitle(QStringLiteral("trace 7"));
    auto* graph = new GraphViewNS;
    window->setContentView(graph);
    graph->resize(300, 200);
    window->makeKeyAndOrderFront();

    graph->performAction("appendToFrontLayout:", nullptr);
    LayoutWindowController* g = LayoutWindowController::existingGeneralOne();
    ASSERT_NE(g, nullptr);
    const auto& els = g->layout()->elements();
    ASSERT_EQ(els.size(), 2u);
    auto* title = dynamic_cast<LayoutElementText*>(els[0].get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->plainText(), "trace 7");
    auto* picture = dynamic_cast<LayoutElementFile*>(els[1].get());
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->loadImageIfNecessary().isNull());
    EXPECT_TRUE(picture->autoPosition());
    delete window;
}
