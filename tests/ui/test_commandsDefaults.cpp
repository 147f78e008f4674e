// More of doCommand's default handling: the order of the copy steps, printing, and the
// spreadsheet driver's reading of the application's version.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "ui/ExcelControl.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/PrintInfoNS.h"
#include "platform/gui/ViewNS.h"
#include "core/appleScript.h"
#include "tests/ui/windowCoreSupport.h"

using namespace wcore;

namespace {

// Copy on a window that is not hosted by a wincNS, that can copy text and give an image: the
// text is copied first, then the thumbnail replaces it; both succeeded, so 0.
TEST(CommandsDefaults, CopyWritesTextThenTheThumbnailReplacesIt)
{
    struct Both : RecWindow {
        struct Src : PasteboardSourceNS {
            PasteboardWritersNS pasteboardWriters() override { return {PasteboardWriterNS::string("t1\tt2")}; }
        } src;
        PasteboardSourceNS* textPasteboardSource() override { return &src; }
        bool canExportImage() override { return true; }
        ImageNS makeImage(QWidget*) override
        {
            QImage img(40, 30, QImage::Format_RGB32);
            img.fill(Qt::green);
            return ImageNS::fromImage(img);
        }
    };
    Both w;
    w.copyText = true;
    WindowControllerNS plain;
    auto* win = new WindowNS(QRectF(0, 0, 100, 100));
    plain.initWithWindow(win);
    w.nsWindow = win;
    EXPECT_EQ(sendCommand(&w, 30031), 0);
    // 30017, 30018 (text), 30033, 30032 (thumbnail), in this order.
    const std::vector<int64_t> expected{30031, 30017, 30018, 30033, 30032};
    EXPECT_EQ(w.commands, expected);
    const QStringList types = PasteboardNS::general().types();
    EXPECT_TRUE(types.contains(pbNS::TIFF));
    EXPECT_FALSE(types.contains(pbNS::String)); // the thumbnail replaced the text
    // Without an image the text alone makes the copy succeed.
    struct TextOnly : Both {
        bool canExportImage() override { return false; }
    };
    TextOnly t;
    t.copyText = true;
    t.nsWindow = win;
    EXPECT_EQ(sendCommand(&t, 30031), 0);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), "t1\tt2");
    w.nsWindow = nullptr;
    t.nsWindow = nullptr;
}

// The content view hears print: from the application.
class PrintingView : public ViewNS {
public:
    int prints = 0;
    bool respondsToAction(std::string_view a) const override { return a == "print:" || ViewNS::respondsToAction(a); }
    void performAction(std::string_view a, QObject* sender) override
    {
        if (a == "print:")
            ++prints;
        else
            ViewNS::performAction(a, sender);
    }
};

TEST(CommandsDefaults, PrintIsAlwaysAvailableAndGoesToTheContentView)
{
    RecWindow* w = openWindow();
    auto* view = new PrintingView;
    w->window()->setContentView(view);
    EXPECT_EQ(sendCommand(w, 30009), 0);
    EXPECT_EQ(sendCommand(w, 30010), 0);
    EXPECT_EQ(view->prints, 1);
    RecWindow never;
    EXPECT_EQ(sendCommand(&never, 30010), 0); // nothing to print to, still handled
    delete w;
    flushDeletes();
}

// A content view with no print of its own prints itself, as any view can: Print... shows the
// print panel over its window, on a printer that starts from the page set-up.
TEST(CommandsDefaults, RegressionAContentViewWithoutItsOwnPrintShowsThePrintPanel)
{
    RecWindow* w = openWindow();
    w->window()->setContentView(new QWidget);
    PrintInfoNS::setSharedPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(), QPageLayout::Point));
    QWidget* over = nullptr;
    QPageLayout offered;
    int panels = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        ++panels;
        over = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
        offered = panel->printer()->pageLayout();
        panel->reject();
    });
    poll.start();
    EXPECT_EQ(sendCommand(w, 30010), 0);
    poll.stop();
    PrintInfoNS::setSharedPageLayout(QPageLayout());
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(over, static_cast<QWidget*>(w->window()));
    EXPECT_EQ(offered.orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(offered.pageSize().isEquivalentTo(QPageSize(QPageSize::Letter)));
    delete w;
    flushDeletes();
}

// A view is printed at one point a pixel where it fits the printable area, else reduced to fit
// with its proportions kept, and centred on the area either way.
TEST(CommandsDefaults, APrintedViewKeepsItsSizeWhereItFitsAndIsCentred)
{
    const struct {
        QSizeF view;
        QRectF area, placed;
    } cases[] = {
        {{300, 200}, {36, 36, 540, 720}, {156, 296, 300, 200}},      // fits: its own size, centred
        {{1080, 200}, {0, 0, 540, 720}, {0, 310, 540, 100}},         // twice too wide: half size
        {{100, 1440}, {10, 20, 540, 720}, {255, 20, 50, 720}},       // twice too tall: half size
        {{540, 720}, {0, 0, 540, 720}, {0, 0, 540, 720}},            // exactly the area
        {{0, 200}, {0, 0, 540, 720}, {270, 360, 0, 0}},              // nothing to print
    };
    for (const auto& c : cases) {
        const QRectF got = PrintInfoNS::viewPrintPlacement(c.view, c.area);
        EXPECT_NEAR(got.x(), c.placed.x(), 1e-9) << c.view.width() << "x" << c.view.height();
        EXPECT_NEAR(got.y(), c.placed.y(), 1e-9) << c.view.width() << "x" << c.view.height();
        EXPECT_NEAR(got.width(), c.placed.width(), 1e-9) << c.view.width() << "x" << c.view.height();
        EXPECT_NEAR(got.height(), c.placed.height(), 1e-9) << c.view.width() << "x" << c.view.height();
    }
}

// The version is the number at the start of the application's answer; versions of three
// parts (as the application reports them) are modern versions too.
TEST(CommandsDefaults, ExcelVersionIsTheLeadingNumberOfItsAnswer)
{
    struct Case {
        QString answer;
        QString command; // the paste command that follows
    };
    const Case cases[] = {
        {"16.78.3", "paste worksheet active sheet"},
        {"15", "paste worksheet active sheet"},
        {" 15.0 (build 1)", "paste worksheet active sheet"},
        {"14.7.9", "paste special on worksheet active sheet"},
        {"", "paste special on worksheet active sheet"},
        {"unknown", "paste special on worksheet active sheet"},
    };
    for (const Case& c : cases) {
        QStringList scripts;
        registerAppleScriptHandler("Microsoft Excel", [&](const QString& src) -> std::optional<AppleScriptReply> {
            scripts << src;
            if (src.contains("properties"))
                return AppleScriptReply::text(c.answer);
            return AppleScriptReply::text("");
        });
        ExcelControl::resetCachedVersion();
        ExcelControl excel;
        EXPECT_EQ(excel.appName, "Microsoft Excel");
        EXPECT_EQ(excel.creator, uint32_t('X') << 24 | uint32_t('C') << 16 | uint32_t('E') << 8 | uint32_t('L'));
        EXPECT_EQ(excel.paste(), 0);
        ASSERT_EQ(scripts.size(), 2) << c.answer.toStdString();
        EXPECT_EQ(scripts[0], "tell application \"Microsoft Excel\"\nproperties\rend tell");
        EXPECT_EQ(scripts[1], "tell application \"Microsoft Excel\"\n" + c.command + "\rend tell")
            << c.answer.toStdString();
        EXPECT_EQ(excel.notSupported(), 270);
    }
    // A sheet name puts its select line in front.
    ExcelControl named;
    named.sheetName = "Data";
    QStringList scripts;
    registerAppleScriptHandler("Microsoft Excel", [&](const QString& src) -> std::optional<AppleScriptReply> {
        scripts << src;
        return AppleScriptReply::text("");
    });
    EXPECT_EQ(named.pasteToSheet("B2", false), 0);
    ASSERT_EQ(scripts.size(), 1); // the version was asked already this run
    // (the cached answer "unknown" counts as version 0: the older form, no transposition)
    EXPECT_EQ(scripts[0], "tell application \"Microsoft Excel\"\nselect sheet \"Data\"\npaste special range B2 \rend tell");
    registerAppleScriptHandler("Microsoft Excel", nullptr);
    ExcelControl::resetCachedVersion();
}

} // namespace
