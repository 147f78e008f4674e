// Copying an A/D sweep to a layout page by page, with the window's print-division box on, as a
// user does: the displayed range moves on by its width after each page, and the time scroller
// moves with it. Copied sweep by sweep, with the peak box on, the pictures leave out the marks
// of the peak measures.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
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

namespace {

// One sweep of 1000 samples 0.1 ms apart: 0, with a pulse of 20000 counts over samples 300-319.
// Measure 1: the maximum of channel 1 between 25 and 35 ms over a baseline from 0 to 2 ms; the
// others off.
constexpr const char* kMeasuredPulse = R"PY(
import sys, struct
import numpy as np
n = 1000
h = bytearray(header(n, b'mrk0000001', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 1, 0, 0, -2000, 0, -25000, -10000, 0, 0)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
x = np.zeros(n, '<i2')
x[300:320] = 20000
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// The longest run of neighbouring columns that are coloured over most of the lower part of the
// picture (below its header texts): a grid line or the frame's edge is a column or two, the
// shaded search window of a peak measure a tenth of the sweep.
int longestShadedRun(const QImage& picture)
{
    const int top = int(0.4 * picture.height()), rows = picture.height() - top;
    int longest = 0, run = 0;
    for (int x = 0; x < picture.width(); ++x) {
        int coloured = 0;
        for (int y = top; y < picture.height(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            coloured += c.red() < 250 || c.green() < 250 || c.blue() < 250 ? 1 : 0;
        }
        run = coloured * 5 >= rows * 4 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

// The record's measure searches 25 to 35 ms of its 100 ms sweep; with the peak box on the window
// shades that window. The picture copied into the layout, rendered by poppler, has no shaded
// band, only the column or two of a grid line. (The copy carried the band, about a tenth of the
// picture wide.)
JOURNEY(ad_sweep_copied_to_a_layout_leaves_out_the_peak_marks)
{
    const QString record = folder() + QStringLiteral("/marks.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kMeasuredPulse), {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("marks"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitFor(QStringLiteral("the new layout"), [] { return journeySteps::layoutViewIn(QStringLiteral("untitled")) != nullptr; });
    bringToFront(QStringLiteral("marks"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    check(!onMain([ad] { return ad->isPeak; }), QStringLiteral("the peak box off as the record opens"));
    click(QStringLiteral("marks"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the pulse's maximum measured"), [ad] {
        return onMain([ad] { return ad->isPeak && ad->peak(0)->resultValid && ad->peak(0)->peakval == 20000; });
    });
    const QString pdf = folder() + QStringLiteral("/copy.pdf");
    const auto copied = [] {
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("untitled"));
        QByteArray data;
        if (v && v->layout())
            for (const LayoutElementRef& e : v->layout()->mutableElements())
                if (auto* image = dynamic_cast<LayoutElementFile*>(e.get()))
                    data = image->loadImageIfNecessary().data;   // kept in the layout's package
        return data;
    };
    check(onMain(copied).isEmpty(), QStringLiteral("a layout without pictures"));
    click(QStringLiteral("marks"), AdDialog::kTagCopyToLayout);
    QByteArray data;
    waitFor(QStringLiteral("the sweep's picture in the layout"), [&] {
        data = programIdle() ? onMain(copied) : QByteArray();
        return !data.isEmpty();
    });
    check(onMain([ad] { return ad->isPeak; }), QStringLiteral("the peak box still on"));
    QFile out(pdf);
    check(out.open(QIODevice::WriteOnly) && out.write(data) == data.size(), QStringLiteral("the picture written out"));
    out.close();
    python(QStringLiteral("import sys, subprocess\n"
                          "subprocess.run(['pdftoppm', '-r', '72', '-png', '-singlefile', sys.argv[1], sys.argv[2]], check=True)\n"),
           {pdf, folder() + QStringLiteral("/copy")});
    const QImage picture = QImage(folder() + QStringLiteral("/copy.png")).convertToFormat(QImage::Format_RGB32);
    step(QStringLiteral("the copy rendered at %1 x %2").arg(picture.width()).arg(picture.height()));
    check(picture.width() > 100 && picture.height() > 50, QStringLiteral("the copy rendered"));
    const int run = longestShadedRun(picture);
    step(QStringLiteral("the widest coloured band of the copy: %1 columns").arg(run));
    check(run <= 3, QStringLiteral("the copy has no shaded search window"));
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysAdPageCopy
