// A Dovek lab image set whose F0 range starts at frame 4 (typed in its settings dialog, opened
// from the side panel's button): the ratio plot of a ROI drawn on it fits its value axis to all
// its frames, the dark frames before the F0 range included, as its "Disp Range..." dialog's
// min/max says; only the raw plots leave those frames out. The ratio plot used to leave them out
// too.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "ratio/DovekSet.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>

using namespace journey;

namespace qvj_journeysDovekRatioPlotAxis {

namespace {

DovekImage* dovekAxisSet()
{
    return dynamic_cast<DovekImage*>(ImageDocumentList::shared().last());
}

QAbstractScrollArea* dovekAxisView()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area); view && dovekAxisSet() && view->image() == dovekAxisSet())
                return area;
    return nullptr;
}

// The visible control of the tag in the image side panel (the one window that is a panel).
QWidget* dovekAxisPanelControl(int tag)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* ns = qobject_cast<WindowNS*>(top); ns && ns->isPanel() && ns->isVisible())
            for (QWidget* c : ns->findChildren<QWidget*>()) {
                const QVariant t = c->property("tag");
                if (t.isValid() && t.toLongLong() == tag && c->isVisible())
                    return c;
            }
    return nullptr;
}

} // namespace

JOURNEY(dovek_ratio_plot_axis_holds_the_frames_before_the_f0_range)
{
    // One run of 6 frames of 100 ms, 32 x 24 pixels, every pixel of frame f at 100 + 10 f; numpy
    // gives the ratio plot's values -(F - F0) / F0 in percent, F the frames less the background
    // frame 1 and F0 the mean of frames 4 to 6 (the F0 range of 4 frames from frame 4 ends with
    // the run), and their extent over all frames and from frame 4 on.
    const QString dir = folder();
    const QStringList expected =
        python(journeySteps::dovekRunPicPython() +
               QStringLiteral("elc = np.full(120, 3, '<i2')\n"
                              "elc[0] = 1\n"
                              "open(d + '/cell001.elc', 'wb').write(elc.tobytes())\n"
                              "F = pix.astype(float).mean(axis=(1, 2)) - pix[1].astype(float).mean()\n"
                              "F0 = F[3:].mean()\n"
                              "r = -(F - F0) / F0 * 100\n"
                              "print(r.min(), r.max(), r[3:].max())\n"),
               {dir})
            .trimmed()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(expected.size() == 3, QStringLiteral("numpy gave the ratio extent: ") + expected.join(QLatin1Char(' ')));
    const double lo = expected.value(0).toDouble(), hi = expected.value(1).toDouble(),
                 hiFromF0 = expected.value(2).toDouble();
    step(QStringLiteral("numpy: the ratio runs from %1 to %2 (to %3 from frame 4 on)").arg(lo).arg(hi).arg(hiFromF0));

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    step(QStringLiteral("File › Open cell001.pic"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dir + QStringLiteral("/cell001.pic")});
    waitFor(QStringLiteral("the Dovek set of cell001"), [] { return dovekAxisSet() && dovekAxisSet()->frameCount == 6; });
    waitWindow(QStringLiteral("cell001.elc"));
    const auto viewport = [] { return dovekAxisView() ? dovekAxisView()->viewport() : nullptr; };
    activateWindowOf(viewport);

    step(QStringLiteral("the side panel's settings button: the F0 range from frame 4, OK"));
    const QString dialog = QStringLiteral("Dovek image set");
    waitFor(QStringLiteral("the side panel's settings button"), [] { return dovekAxisPanelControl(16) != nullptr; });
    clickAt([] { return dovekAxisPanelControl(16); }, onMain([] { return dovekAxisPanelControl(16)->rect().center(); }));
    waitWindow(dialog);
    typeNumber(dialog, 31, 4, 0);
    click(dialog, 1);
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the set's F0 range from frame 4"),
            [] { return dovekAxisSet() && dovekAxisSet()->settings.f0First == 3 && programIdle(); });

    step(QStringLiteral("a ROI drawn on the set: its ratio plot"));
    activateWindowOf(viewport);
    drag(viewport, QPoint(4, 4), QPoint(20, 16));
    waitFor(QStringLiteral("one ROI"), [] { return dovekAxisSet() && dovekAxisSet()->roiList.count() == 1; });
    const QString plot = QStringLiteral("re: ratio plot$");
    waitWindow(plot);

    step(QStringLiteral("the ratio plot's Disp Range...: its min/max"));
    journeySteps::openPlotDisplayRange(journeySteps::plotGraphInFront(plot));
    const QString shown = onMain([] {
        auto* label = qobject_cast<QLabel*>(control(QStringLiteral("Display Range"), 15));
        return label ? label->text() : QString();
    });
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^min/max = (\\S+)/(\\S+)$")).match(shown);
    check(m.hasMatch(), QStringLiteral("the dialog's min/max: ") + shown);
    const double shownLo = m.captured(1).toDouble(), shownHi = m.captured(2).toDouble();
    step(QStringLiteral("the dialog says %1").arg(shown));
    check(std::fabs(shownLo - lo) < 1.0 && std::fabs(shownHi - hi) < 1.0,
          QStringLiteral("the ratio plot's extent is numpy's over all frames (%1 to %2, not to %3)")
              .arg(lo)
              .arg(hi)
              .arg(hiFromF0));
    click(QStringLiteral("Display Range"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Display Range"));
    quit();
}

} // namespace qvj_journeysDovekRatioPlotAxis
