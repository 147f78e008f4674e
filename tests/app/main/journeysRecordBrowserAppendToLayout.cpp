// A data file of three records opens in the record browser; Layout › append to Layout with a new
// layout in the back puts the shown record's sweep into the layout, and the browser stays on the
// screen (it hid itself, as the average window does when it hands the front back to its source).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"

using namespace journey;

namespace qvj_journeysRecordBrowserAppendToLayout {

namespace {

// Three packets of 100 samples with the data IDs app0000001 .. app0000003 in file order.
constexpr const char* kThreeRecords = R"PY(
import sys, struct
import numpy as np
n = 100
with open(sys.argv[1], 'wb') as f:
    for k in range(1, 4):
        h = header(n, b'app%07d' % k, 0.1e-3)
        f.write(h + np.full(n, 100 * k, '<i2').tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

const QString kTitle = QStringLiteral("apps");

// The data IDs of the pictures in the new layout, in their order.
QStringList pictureIDs()
{
    return onMain([] {
        QStringList ids;
        LayoutView* v = journeySteps::layoutViewIn(QStringLiteral("untitled"));
        if (v && v->layout())
            for (const LayoutElementRef& e : v->layout()->elements())
                if (auto* image = dynamic_cast<const LayoutElementImage*>(e.get()))
                    ids.append(image->dataID());
        return ids;
    });
}

} // namespace

JOURNEY(record_browser_stays_shown_after_append_to_layout)
{
    const QString file = folder() + QStringLiteral("/apps.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kThreeRecords), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(kTitle);
    bringToFront(kTitle);
    waitFor(QStringLiteral("the three records listed and the first shown"), [] {
        return onMain([] {
            auto* meta = dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow());
            return meta && !meta->scanning && meta->metaBrowser()->browser.rows.count() == 3 && meta->recordShown &&
                   meta->dataIDString() == QStringLiteral("app0000001");
        });
    });

    step(QStringLiteral("File › New › Layout, then Layout › append to Layout from the record browser"));
    journeySteps::appendImageToANewLayout(kTitle);
    waitFor(QStringLiteral("one picture in the layout and the program idle"),
            [] { return programIdle() && pictureIDs().size() == 1; });
    const QStringList ids = pictureIDs();
    step(QStringLiteral("the layout's picture is of %1").arg(ids.value(0)));
    check(ids.value(0) == QStringLiteral("app0000001"), QStringLiteral("the picture of the first record"));
    check(onMain([] { return window(kTitle) != nullptr; }), QStringLiteral("the record browser still shown"));

    // The layout holds the picture: quitting asks about it, and it is not kept.
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysRecordBrowserAppendToLayout
