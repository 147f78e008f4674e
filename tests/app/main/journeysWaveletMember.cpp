// The digital-filter dialog of a time-course plot, reached from the plot's context menu: the
// wavelet filter chosen, then another wavelet family; the member the dialog shows keeps its
// place in the list, the plot filters with that family and member while the dialog is open, and
// Cancel gives the plot its filter back. One click on OK, with nothing after it, ends the dialog.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/DigitalFilter.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QApplication>
#include <QComboBox>

using namespace journey;

namespace qvj_journeysWaveletMember {

namespace {

// The pop-up with the tag in the window `title`, when shown.
QComboBox* waveletDialogPopUp(const QString& title, int tag)
{
    for (QWidget* w : windows(title))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == tag && box->isVisible())
                return box;
    return nullptr;
}

// Sets the pop-up by keys, as a user does: Home, then Down to the item that reads `item`.
void waveletDialogChoose(const QString& title, int tag, const QString& item)
{
    step(QStringLiteral("pop-up %1 of \"%2\" set to %3 by keys").arg(tag).arg(title, item));
    waitFor(QStringLiteral("pop-up %1 shown").arg(tag), [title, tag] { return waveletDialogPopUp(title, tag) != nullptr; });
    const int downs = onMain([&] { return waveletDialogPopUp(title, tag)->findText(item); });
    check(downs >= 0, QStringLiteral("pop-up %1 offers %2").arg(tag).arg(item));
    post([title, tag] {
        if (QComboBox* box = waveletDialogPopUp(title, tag))
            box->setFocus(Qt::TabFocusReason);
    });
    waitFor(QStringLiteral("pop-up %1 taking the keys").arg(tag), [title, tag] {
        QComboBox* box = waveletDialogPopUp(title, tag);
        return box && QApplication::focusWidget() == box;
    });
    key(title, Qt::Key_Home);
    for (int i = 0; i < downs; ++i)
        key(title, Qt::Key_Down);
    waitFor(QStringLiteral("pop-up %1 showing %2").arg(tag).arg(item), [title, tag, item] {
        QComboBox* box = waveletDialogPopUp(title, tag);
        return box && box->currentText() == item;
    });
}

// The first channel's plot of the last image.
SeqPlotBase* waveletRaw1Plot()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (w->plot() && w->plot()->kind == 1001)
            return w->plot();
    return nullptr;
}

// Opens a time course of a 16-frame image (its first ROI drawn) and its raw1 plot's filter dialog
// from the plot's context menu; answers the dialog's title pattern.
QString openTimeCourseFilterDialog()
{
    const QString tif = folder() + QStringLiteral("/trace.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.arange(16)[:, None, None]\n"
                          "d = (500 + 100 * numpy.sin(f) + 0 * numpy.zeros((16, 32, 32))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("trace.tif"), QStringLiteral("0.1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:trace"), QPoint(6, 6), QPoint(26, 26));
    waitFor(QStringLiteral("the raw1 plot's model"), [] { return waveletRaw1Plot() != nullptr; });
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    const QString item = onMain([] { return QStringLiteral("Filter %1...").arg(digitalFilterName(waveletRaw1Plot()->filter[0], false)); });
    chooseContextMenuItem(graph, middle, item);
    const QString dialog = QStringLiteral("re:^Filter: ");
    waitWindow(dialog);
    return dialog;
}

} // namespace

// Daubechies 10 (the fourth member) chosen, then B-spline (past both Haar families, which have
// one member): the member list shows 204, the fourth of B-spline's, where it went back to the
// first (103) before, and the plot filters with it.
JOURNEY(wavelet_family_change_keeps_the_member)
{
    const QString dialog = openTimeCourseFilterDialog();
    waveletDialogChoose(dialog, DigitalFilterController::kTagMode, QStringLiteral("wavelet"));
    waveletDialogChoose(dialog, DigitalFilterController::kTagWaveletFamily, QStringLiteral("Daubechies"));
    waveletDialogChoose(dialog, DigitalFilterController::kTagWaveletMember, QStringLiteral("10"));
    waveletDialogChoose(dialog, DigitalFilterController::kTagWaveletFamily, QStringLiteral("B-spline"));
    const QString shown = onMain([dialog] {
        QComboBox* box = waveletDialogPopUp(dialog, DigitalFilterController::kTagWaveletMember);
        return box ? box->currentText() : QString();
    });
    step(QStringLiteral("the member shown after the family change: ") + shown);
    check(shown == QStringLiteral("204"), QStringLiteral("B-spline's fourth member, 204, as Daubechies 10 was the fourth"));
    // The plot filters live while the dialog is open: its record holds the choices already.
    const auto plotFilter = [] {
        return onMain([] {
            const DigitalFilter& f = waveletRaw1Plot()->filter[0];
            return QStringLiteral("mode %1 family %2 member %3").arg(f.mode).arg(f.p[3]).arg(f.p[4]);
        });
    };
    const QString live = plotFilter();
    step(QStringLiteral("the plot's filter while the dialog is open: ") + live);
    check(live == QStringLiteral("mode 6 family 4 member 3"), QStringLiteral("the plot filters with B-spline 204"));
    // Cancel gives the plot its filter back.
    key(dialog, Qt::Key_Escape);
    waitFor(QStringLiteral("the dialog closed"), [] { return windows(QStringLiteral("re:^Filter: ")).isEmpty(); });
    waitFor(QStringLiteral("the plot without a filter again"), [] { return waveletRaw1Plot()->filter[0].mode == 0; });
    quit();
}

// OK pressed once and nothing after it (no key, no mouse move): the dialog closes at once and
// the plot keeps the filter it had.
JOURNEY(time_course_filter_ok_ends_the_dialog_at_once)
{
    const QString dialog = openTimeCourseFilterDialog();
    const int modeBefore = onMain([] { return int(waveletRaw1Plot()->filter[0].mode); });
    waitDialogTakesInput(dialog);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    const int modeAfter = onMain([] { return int(waveletRaw1Plot()->filter[0].mode); });
    check(modeAfter == modeBefore, QStringLiteral("OK with nothing changed keeps the plot's filter"));
    quit();
}

} // namespace qvj_journeysWaveletMember
