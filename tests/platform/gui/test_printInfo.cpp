// The shared page layout: what print jobs start from, and the page set-up panel that shows it
// and keeps its OK, not its Cancel.
#include <gtest/gtest.h>

#include "platform/gui/PrintInfoNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

namespace {

struct SharedPageLayoutTest : ::testing::Test {
    void TearDown() override { PrintInfoNS::setSharedPageLayout(QPageLayout()); }
};

// While the page set-up panel is up: `act` on it once. Whether the panel came.
bool whileThePanelIsUp(const std::function<void(QPageSetupDialog&)>& act)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
        if (!panel || seen)
            return;
        seen = true;
        act(*panel);
    });
    poll.start();
    PrintInfoNS::runPageLayout(nullptr);
    return seen;
}

QAbstractButton* panelButton(QPageSetupDialog& panel, QDialogButtonBox::StandardButton which)
{
    auto* box = panel.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

} // namespace

// Without a page set-up the shared layout is what a new print job gets from the print system.
TEST_F(SharedPageLayoutTest, StartsFromWhatANewPrintJobGets)
{
    const QPageLayout fresh = QPrinter(QPrinter::HighResolution).pageLayout();
    const QPageLayout shared = PrintInfoNS::sharedPageLayout();
    EXPECT_TRUE(shared.pageSize().isEquivalentTo(fresh.pageSize()));
    EXPECT_EQ(shared.orientation(), fresh.orientation());
    EXPECT_EQ(shared.margins(QPageLayout::Point), fresh.margins(QPageLayout::Point));
}

// A stored layout is the one a printer starts from, paper, orientation and margins; an invalid
// one puts the print system's default back.
TEST_F(SharedPageLayoutTest, APrinterStartsFromTheStoredLayout)
{
    const QPageLayout letter(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(30, 20, 10, 40),
                             QPageLayout::Point);
    PrintInfoNS::setSharedPageLayout(letter);
    for (const QPrinter::OutputFormat format : {QPrinter::PdfFormat, QPrinter::NativeFormat}) {
        SCOPED_TRACE(format == QPrinter::PdfFormat ? "PDF printer" : "default printer");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(format);
        PrintInfoNS::startFromSharedPageLayout(printer);
        const QPageLayout got = printer.pageLayout();
        EXPECT_TRUE(got.pageSize().isEquivalentTo(QPageSize(QPageSize::Letter)));
        EXPECT_EQ(got.orientation(), QPageLayout::Landscape);
        EXPECT_EQ(got.fullRect(QPageLayout::Point).size(), QSizeF(792, 612));
        if (format == QPrinter::PdfFormat) {
            EXPECT_EQ(got.margins(QPageLayout::Point), QMarginsF(30, 20, 10, 40));
        }
    }
    PrintInfoNS::setSharedPageLayout(QPageLayout());
    EXPECT_EQ(PrintInfoNS::sharedPageLayout().orientation(),
              QPrinter(QPrinter::HighResolution).pageLayout().orientation());
}

// The panel shows the shared layout; landscape chosen there is kept by OK and dropped by Cancel.
TEST_F(SharedPageLayoutTest, ThePanelKeepsItsOkNotItsCancel)
{
    const QPageLayout portrait(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                               QPageLayout::Point);
    struct Case {
        const char* name;
        QDialogButtonBox::StandardButton press;
        QPageLayout::Orientation after;
    };
    const Case cases[] = {{"OK", QDialogButtonBox::Ok, QPageLayout::Landscape},
                          {"Cancel", QDialogButtonBox::Cancel, QPageLayout::Portrait}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintInfoNS::setSharedPageLayout(portrait);
        bool shownPortrait = false, clicked = false;
        EXPECT_TRUE(whileThePanelIsUp([&](QPageSetupDialog& panel) {
            auto* p = panel.findChild<QRadioButton*>(QStringLiteral("portrait"));
            auto* l = panel.findChild<QRadioButton*>(QStringLiteral("landscape"));
            QAbstractButton* b = panelButton(panel, c.press);
            shownPortrait = p && p->isChecked();
            if (l && b) {
                l->click();
                b->click();
                clicked = true;
            } else {
                panel.reject();
            }
        }));
        ASSERT_TRUE(clicked);
        EXPECT_TRUE(shownPortrait);
        const QPageLayout after = PrintInfoNS::sharedPageLayout();
        EXPECT_EQ(after.orientation(), c.after);
        EXPECT_TRUE(after.pageSize().isEquivalentTo(QPageSize(QPageSize::A4)));
    }

    // The panel starts from a landscape layout too.
    PrintInfoNS::setSharedPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF()));
    bool shownLandscape = false;
    EXPECT_TRUE(whileThePanelIsUp([&](QPageSetupDialog& panel) {
        auto* l = panel.findChild<QRadioButton*>(QStringLiteral("landscape"));
        shownLandscape = l && l->isChecked();
        panel.reject();
    }));
    EXPECT_TRUE(shownLandscape);
    EXPECT_EQ(PrintInfoNS::sharedPageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(PrintInfoNS::sharedPageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
}
