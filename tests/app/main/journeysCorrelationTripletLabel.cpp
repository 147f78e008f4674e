// The triplet time's label in a correlation window's fit panel, as a user sees it: a correlation
// file written by Python's struct (two fitted curves, fitted without the triplet) opened with
// File › Open, "triplet" ticked and then cleared. The label "triplet time" is drawn greyed while the
// triplet is off and in the text colour while it is on, with its field: it stayed black beside the
// greyed field.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"

#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <algorithm>

using namespace journey;

namespace qvj_journeysCorrelationTripletLabel {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace correlationTripletLabel {

constexpr const char* kWriter = R"PY(
point = struct.pack('<IdII', 2, 1.1, 2, 0)
point += unit((3171, 22199, 30340), 0.1, 0.5) + unit((61440, 0, 0), 0.05, 0.8)
write_group(sys.argv[1], [framed_correlation(b'blinkless', point)])
)PY";

constexpr const char* kTitle = "blinkless.qvcor";

// What the panel shows of the triplet time: whether its label and its field take input, and the
// darkest grey level drawn in the label (its text); main thread.
struct TripletShown {
    bool found = false, labelEnabled = false, fieldEnabled = false;
    int darkest = 255;
};

TripletShown tripletShown()
{
    TripletShown s;
    qv::ExtractedCorrelationWindow* w = journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
    QWidget* field = w ? w->viewWithTag(qv::ExtractedCorrelationWindow::kTagTripletStart) : nullptr;
    if (!field)
        return s;
    QLabel* label = nullptr;
    for (QLabel* l : field->window()->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("triplet time"))
            label = l;
    if (!label || !label->isVisible())
        return s;
    s.found = true;
    s.labelEnabled = label->isEnabled();
    s.fieldEnabled = field->isEnabled();
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            s.darkest = std::min(s.darkest, qGray(image.pixel(x, y)));
    return s;
}

} // namespace correlationTripletLabel

JOURNEY(correlation_triplet_time_label_greys_with_its_field)
{
    using namespace correlationTripletLabel;
    using Window = qv::ExtractedCorrelationWindow;
    const QString title = QString::fromLatin1(kTitle);
    const QString path = folder() + QStringLiteral("/") + title;
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the fit panel shows \"triplet time\""), [] { return onMain([] { return tripletShown().found; }); });

    const TripletShown off = onMain([] { return tripletShown(); });
    step(QStringLiteral("triplet off: darkest grey of the label %1").arg(off.darkest));
    check(!off.fieldEnabled, QStringLiteral("the triplet time field is greyed while the triplet is off"));
    check(!off.labelEnabled, QStringLiteral("its label is greyed with it"));

    setChecked(title, int(Window::kTagTriplet), true);
    waitFor(QStringLiteral("the triplet time field taking input"),
            [] { return onMain([] { return tripletShown().fieldEnabled; }); });
    const TripletShown on = onMain([] { return tripletShown(); });
    step(QStringLiteral("triplet on: darkest grey of the label %1").arg(on.darkest));
    check(on.labelEnabled, QStringLiteral("the label takes the text colour with its field"));
    check(on.darkest + 40 <= off.darkest,
          QStringLiteral("the label is drawn darker (%1) than greyed (%2)").arg(on.darkest).arg(off.darkest));

    setChecked(title, int(Window::kTagTriplet), false);
    waitFor(QStringLiteral("the triplet time field greyed again"),
            [] { return onMain([] { return !tripletShown().fieldEnabled; }); });
    const TripletShown again = onMain([] { return tripletShown(); });
    check(!again.labelEnabled && again.darkest == off.darkest,
          QStringLiteral("the label is greyed again (%1)").arg(again.darkest));
    quit();
}

} // namespace qvj_journeysCorrelationTripletLabel
