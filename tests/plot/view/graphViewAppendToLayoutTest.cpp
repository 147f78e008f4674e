// "append to Layout" of a graph view: the view hands its own pasteboard items and the title of
// its window to the receiver the layout code installs (messageT.h), through the action and the
// responder chain as the Layout menu sends it.
#include "platform/gui/ApplicationNS.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"

#include <gtest/gtest.h>

namespace {

class AppendToLayoutTest : public ::testing::Test {
protected:
    WindowNS* window = nullptr;
    GraphViewNS* view = nullptr;
    int calls = 0;
    QList<PasteboardWriterNS> received;
    QString receivedTitle;

    void SetUp() override
    {
        window = new WindowNS(QRectF(100, 100, 300, 200));
        window->setTitle(QStringLiteral("sweep 12"));
        view = new GraphViewNS;
        window->setContentView(view);
        view->resize(300, 200);
        setFrontLayoutReceiver([this](const QList<PasteboardWriterNS>& items, const QString& title) {
            ++calls;
            received = items;
            receivedTitle = title;
            return true;
        });
    }
    void TearDown() override
    {
        setFrontLayoutReceiver({});
        delete window;
    }
};

TEST_F(AppendToLayoutTest, HandsTheViewsItemsAndWindowTitleToTheReceiver)
{
    EXPECT_TRUE(view->respondsToAction("appendToFrontLayout:"));
    view->performAction("appendToFrontLayout:", nullptr);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(receivedTitle, QStringLiteral("sweep 12"));
    // The same items a copy would put on the pasteboard: the view's PDF first.
    const QList<PasteboardWriterNS> own = view->pasteboardWriters();
    ASSERT_EQ(received.size(), own.size());
    ASSERT_FALSE(received.isEmpty());
    EXPECT_TRUE(received[0].toItem().hasType(pbNS::PDF));
    EXPECT_TRUE(received[0].toItem().dataForType(pbNS::PDF).startsWith("%PDF"));
}

TEST_F(AppendToLayoutTest, WithoutReceiverNothingIsAppended)
{
    setFrontLayoutReceiver({});
    EXPECT_FALSE(view->appendToFrontLayout());
    EXPECT_EQ(calls, 0);
}

TEST_F(AppendToLayoutTest, ReceiverAnswerIsPassedBack)
{
    setFrontLayoutReceiver([this](const QList<PasteboardWriterNS>&, const QString&) {
        ++calls;
        return false; // nothing usable was added
    });
    EXPECT_FALSE(view->appendToFrontLayout());
    EXPECT_EQ(calls, 1);
}

} // namespace
