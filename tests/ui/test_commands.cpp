// Command records: delivery, validation by code - 1, the default handling of doCommand.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QList>
#include <QPainter>

#include <optional>

#include "ui/ExcelControl.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/ViewNS.h"
#include "core/appleScript.h"
#include "tests/ui/windowCoreSupport.h"

using namespace wcore;

namespace {

// A main view that offers its own writers.
class WriterView : public ViewNS {
public:
    using ViewNS::ViewNS;
    PasteboardWritersNS writers;
    PasteboardWritersNS pasteboardWriters() override { return writers; }
};

struct WriterController : wincNS {
    WriterView* view = nullptr;
    QWidget* mainView() override { return view; }
};

TEST(Commands, DeliveryRuleWindowObjectThenControllerThenWindow)
{
    RecWindow* w = openWindow();
    messageT m;
    m.code = 30999;
    // Window object first (its doCommand forwards unknown codes to the controller: 270).
    EXPECT_EQ(deliverMessage(w->window(), &m), 270);
    EXPECT_EQ(w->count(30999), 1);
    EXPECT_EQ(deliverMessage(w->controller(), &m), 270);
    EXPECT_EQ(w->count(30999), 2);
    // A window whose controller hosts no window object: the controller's message:, then 270.
    struct Answering : wincNS {
        int64_t message(messageT* msg) override { return msg->code == 30999 ? 0 : 270; }
    };
    Answering c;
    c.initWithWindow(new WindowNS(QRectF(0, 0, 50, 50)), nullptr);
    EXPECT_EQ(deliverMessage(c.window(), &m), 0);
    WindowNS bare(QRectF(0, 0, 50, 50));
    EXPECT_EQ(deliverMessage(&bare, &m), 270);
    delete w;
    flushDeletes();
}

TEST(Commands, AWindowWithoutControllerAnswers270ToEveryForwardedCode)
{
    RecWindow w; // never opened
    for (int64_t code : {30000, 30001, 30002, 30005, 30036, 30999, 31500})
        EXPECT_EQ(sendCommand(&w, code), 270) << code;
    EXPECT_EQ(sendCommand(&w, 30009), 0); // printing is always available
}

TEST(Commands, CopyWritesTheWindowsImageWhenTheViewOffersNothing)
{
    RecWindow* w = openWindow();
    PasteboardNS::general().clearContents();
    EXPECT_EQ(sendCommand(w, 30031), 0);
    QList<PasteboardItemNS> items = PasteboardNS::general().pasteboardItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].hasType(pbNS::PDF)); // the window's image, as a vector image
    // The text and thumbnail steps did not run.
    EXPECT_EQ(w->count(30017), 0);
    EXPECT_EQ(w->count(30033), 0);
    delete w;
    flushDeletes();
}

TEST(Commands, CopyPutsTheWritersOfTheWindowsContentView)
{
    auto* w = new RecWindow;
    auto* c = new WriterController;
    c->initWithWindow(new WindowNS(QRectF(0, 0, 200, 100)), w);
    c->view = new WriterView;
    c->window()->setContentView(c->view);
    c->view->writers = {PasteboardWriterNS::string("a"), PasteboardWriterNS::string("b")};
    EXPECT_EQ(sendCommand(w, 30031), 0);
    EXPECT_EQ(PasteboardNS::general().pasteboardItems().size(), 2);
    delete w;
    flushDeletes();
}

TEST(Commands, WithoutAWincNSCopyFallsBackToAThumbnailOf100Points)
{
    // The window object sits on a window whose controller is not a wincNS.
    struct Thumb : RecWindow {
        bool canExportImage() override { return true; }
        ImageNS makeImage(QWidget*) override
        {
            QImage img(300, 200, QImage::Format_RGB32);
            img.fill(Qt::blue);
            return ImageNS::fromImage(img);
        }
    };
    Thumb w;
    WindowControllerNS plain;
    auto* win = new WindowNS(QRectF(0, 0, 100, 100));
    plain.initWithWindow(win);
    w.nsWindow = win;
    EXPECT_EQ(w.controller(), nullptr);
    EXPECT_EQ(sendCommand(&w, 30031), 0);
    EXPECT_EQ(w.count(30017), 1);
    EXPECT_EQ(w.count(30018), 0);
    EXPECT_EQ(w.count(30032), 1);
    QByteArray tiff = PasteboardNS::general().dataForType(pbNS::TIFF);
    ASSERT_FALSE(tiff.isEmpty());
    QBuffer buf(&tiff);
    buf.open(QIODevice::ReadOnly);
    QImage back = QImageReader(&buf, "tiff").read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(300, 200)); // the pixels stay
    // ... and the size in points is 100 x 100.
    EXPECT_NEAR(back.width() / (back.dotsPerMeterX() * 0.0254) * 72.0, 100.0, 0.5);
    EXPECT_NEAR(back.height() / (back.dotsPerMeterY() * 0.0254) * 72.0, 100.0, 0.5);
    w.nsWindow = nullptr;
}

TEST(Commands, CopyAnswers270WhenNothingCanBeCopiedButClearsThePasteboard)
{
    RecWindow w; // no controller, no image, no text
    w.exportImage = false;
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects({PasteboardWriterNS::string("old")});
    EXPECT_EQ(sendCommand(&w, 30031), 270);
    EXPECT_TRUE(PasteboardNS::general().pasteboardItems().isEmpty());
}

TEST(Commands, CopyAsTextUsesTheTextSource)
{
    struct Source : PasteboardSourceNS {
        PasteboardWritersNS pasteboardWriters() override { return {PasteboardWriterNS::string("1\t2\n")}; }
    };
    struct TextWin : RecWindow {
        Source src;
        PasteboardSourceNS* textPasteboardSource() override { return &src; }
    };
    TextWin w;
    w.copyText = true;
    EXPECT_EQ(sendCommand(&w, 30017), 0);
    EXPECT_EQ(sendCommand(&w, 30024), 0);
    EXPECT_EQ(sendCommand(&w, 30018), 0);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), "1\t2\n");
    w.copyText = false;
    EXPECT_EQ(sendCommand(&w, 30018), 270); // forwarded, and nobody takes it
}

TEST(Commands, DuplicateIsCopyThenPaste)
{
    RecWindow* w = openWindow();
    w->answers[30036] = 270; // cannot paste
    EXPECT_EQ(sendCommand(w, 30042), 0); // copy is possible
    EXPECT_EQ(sendCommand(w, 30043), 270); // the paste step fails
    EXPECT_EQ(w->count(30031), 1);
    EXPECT_EQ(w->count(30037), 1);
    w->exportImage = false;
    EXPECT_EQ(sendCommand(w, 30042), 1); // neither copy nor paste
    delete w;
    flushDeletes();
}

TEST(Commands, RedrawCollectAndAppendToTheFrontLayout)
{
    RecWindow* w = openWindow();
    EXPECT_EQ(sendCommand(w, 30053), 0);
    QList<WindowControllerNS*> visible;
    EXPECT_EQ(sendCommand(w, 30065, int64_t(reinterpret_cast<intptr_t>(&visible))), 270); // hidden: forwarded
    w->window()->show();
    EXPECT_EQ(sendCommand(w, 30065, int64_t(reinterpret_cast<intptr_t>(&visible))), 0);
    EXPECT_EQ(visible, QList<WindowControllerNS*>{w->controller()});

    int pastes = 0;
    setFrontLayoutPaster([&] {
        ++pastes;
        return true;
    });
    EXPECT_EQ(sendCommand(w, 30069), 0);
    EXPECT_EQ(pastes, 1);
    RecWindow closed; // nothing to copy: the layout is not touched
    EXPECT_EQ(sendCommand(&closed, 30069), 270);
    EXPECT_EQ(pastes, 1);
    setFrontLayoutPaster(nullptr);
    delete w;
    flushDeletes();
}

TEST(Commands, ExcelPasteCommandDependsOnTheVersion)
{
    struct Case {
        double version;
        QString range;
        bool transpose;
        QString command;
    };
    const QString sheet = "select sheet \"S\"\n";
    const Case cases[] = {
        {16.0, "A1", false, sheet + "paste worksheet active sheet destination range A1"},
        {15.0, "", false, sheet + "paste worksheet active sheet"},
        {14.0, "A1:B2", true, sheet + "paste special range A1:B2 transpose true"},
        {14.0, "A1", false, sheet + "paste special range A1 "},
        {0.0, "", false, sheet + "paste special on worksheet active sheet"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExcelControl::pasteCommand(c.version, sheet, c.range, c.transpose), c.command) << c.version;
}

TEST(Commands, ExportToExcelRunsTheScriptsInOrderAndAsksTheVersionOnce)
{
    QStringList scripts;
    registerAppleScriptHandler("Microsoft Excel", [&](const QString& src) -> std::optional<AppleScriptReply> {
        scripts << src;
        if (src.contains("properties"))
            return AppleScriptReply::text("14.7");
        return AppleScriptReply::text("");
    });
    ExcelControl::resetCachedVersion();
    struct TextWin : RecWindow {
        struct S : PasteboardSourceNS {
            PasteboardWritersNS pasteboardWriters() override { return {PasteboardWriterNS::string("x")}; }
        } src;
        PasteboardSourceNS* textPasteboardSource() override { return &src; }
    };
    TextWin w;
    w.copyText = true;
    EXPECT_EQ(sendCommand(&w, 30025), 0);
    ASSERT_EQ(scripts.size(), 3);
    EXPECT_TRUE(scripts[0].contains("make new workbook\nset view of active window to normal view\n"));
    EXPECT_TRUE(scripts[1].contains("properties"));
    EXPECT_TRUE(scripts[2].contains("paste special on worksheet active sheet"));
    EXPECT_EQ(sendCommand(&w, 30025), 0);
    EXPECT_EQ(scripts.size(), 5); // no second version question
    // A failing copy is the answer, and no script runs.
    w.copyText = false;
    EXPECT_EQ(sendCommand(&w, 30025), 270);
    EXPECT_EQ(scripts.size(), 5);
    registerAppleScriptHandler("Microsoft Excel", nullptr);
    ExcelControl::resetCachedVersion();
}

TEST(Commands, WithoutExcelTheExportReportsTheScriptFailure)
{
    ExcelControl::resetCachedVersion();
    struct TextWin : RecWindow {
        struct S : PasteboardSourceNS {
            PasteboardWritersNS pasteboardWriters() override { return {PasteboardWriterNS::string("x")}; }
        } src;
        PasteboardSourceNS* textPasteboardSource() override { return &src; }
    };
    TextWin w;
    w.copyText = true;
    EXPECT_EQ(sendCommand(&w, 30025), 266);
}

TEST(Commands, MovesAndResizesFitTheMainViewThenForward)
{
    struct Fit : RecWindow {
        int fits = 0;
        void fitMainView() override { ++fits; }
    };
    Fit* w = openWindow<Fit>();
    EXPECT_EQ(sendCommand(w, 30000), 270);
    EXPECT_EQ(sendCommand(w, 30001), 270);
    EXPECT_EQ(sendCommand(w, 30002), 270); // forwarded only
    EXPECT_EQ(w->fits, 2);
    delete w;
    flushDeletes();
}

} // namespace
