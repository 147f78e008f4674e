// Copying an A/D sweep to a layout page by page, with the window's print-division box on, as a
// user does: the displayed range moves on by its width after each page, and the time scroller
// moves with it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"

#include <QScrollBar>

#include <cmath>

using namespace journey;

namespace qvj_journeysAdPageCopy {

// The 3 s record shown at 50 ms a division (0.5 s), the print-division box on and 3 pages asked
// for: the layout gets three pictures, of 0-0.5, 0.5-1 and 1-1.5 s, and the window then shows
// 1.5-2 s with its time scroller's thumb at 1.5 s of the 2.5 s it can move.
JOURNEY(ad_pages_copied_to_a_layout_move_the_time_scroller)
{
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(QString::fromLatin1(kAdToneRecord), {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("tone"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitFor(QStringLiteral("the new layout"), [] { return journeySteps::layoutViewIn(QStringLiteral("untitled")) != nullptr; });
    bringToFront(QStringLiteral("tone"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    doubleClick(QStringLiteral("tone"), AdDialog::kTagTimePerDiv);
    type(QStringLiteral("tone"), AdDialog::kTagTimePerDiv, QStringLiteral("50"));
    key(QStringLiteral("tone"), Qt::Key_Return);
    waitFor(QStringLiteral("the A/D window showing 0 to 0.5 s"),
            [ad] { return std::abs(ad->disp_starttime) < 1e-9 && std::abs(ad->disp_stoptime - 0.5) < 1e-9; });
    setChecked(QStringLiteral("tone"), AdDialog::kTagPrintDiv, true);
    doubleClick(QStringLiteral("tone"), AdDialog::kTagLayoutPageCount);
    type(QStringLiteral("tone"), AdDialog::kTagLayoutPageCount, QStringLiteral("3"));
    key(QStringLiteral("tone"), Qt::Key_Return);
    waitFor(QStringLiteral("a page count of 3"), [ad] { return ad->layoutPageCount == 3u; });
    // The pictures in the layout (a page's title is an element of its own).
    const auto elements = [] {
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("untitled"));
        if (!v || !v->layout())
            return int64_t(-1);
        int64_t n = 0;
        for (const LayoutElementRef& e : v->layout()->elements())
            n += dynamic_cast<const LayoutElementImage*>(e.get()) ? 1 : 0;
        return n;
    };
    const int64_t before = onMain(elements);
    click(QStringLiteral("tone"), AdDialog::kTagCopyToLayout);
    waitFor(QStringLiteral("three pages in the layout"),
            [elements, before] { return programIdle() && elements() == before + 3; });
    check(onMain([ad] { return std::abs(ad->disp_starttime - 1.5) < 1e-9 && std::abs(ad->disp_stoptime - 2.0) < 1e-9; }),
          QStringLiteral("the window shows 1.5 to 2 s after three pages of 0.5 s"));
    const double thumb = onMain([ad] {
        auto* bar = qobject_cast<QScrollBar*>(ad->viewWithTag(AdDialog::kTagScroller));
        return bar ? (bar->value() - bar->minimum()) * 2.5 / double(std::max(1, bar->maximum() - bar->minimum())) : -1.0;
    });
    step(QStringLiteral("the time scroller's thumb stands at %1 s").arg(thumb, 0, 'f', 3));
    check(std::abs(thumb - 1.5) < 0.001, QStringLiteral("the time scroller's thumb at 1.5 s, where the shown range starts"));
    // The layout holds the pages: quitting asks about it, and they are not kept.
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysAdPageCopy
