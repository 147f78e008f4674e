// The digital-filter dialog of a one-frame image's time-course plot, reached from the plot's
// context menu: the wavelet filter chosen and OK pressed. A course of one point is a whole
// wavelet transform of its own, so the plot shows the ROI's mean as it is and names its filter
// without "error" (the filter failed on it and its name said so).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/DigitalFilter.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QApplication>
#include <QComboBox>

#include <cmath>

using namespace journey;

namespace qvj_journeysWaveletOneFrame {

namespace {

// The pop-up with the tag in the window `title`, when shown.
QComboBox* oneFramePopUp(const QString& title, int tag)
{
    for (QWidget* w : windows(title))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == tag && box->isVisible())
                return box;
    return nullptr;
}

// Sets the pop-up by keys, as a user does: Home, then Down to the item that reads `item`.
void oneFrameChoose(const QString& title, int tag, const QString& item)
{
    step(QStringLiteral("pop-up %1 of \"%2\" set to %3 by keys").arg(tag).arg(title, item));
    waitFor(QStringLiteral("pop-up %1 shown").arg(tag), [title, tag] { return oneFramePopUp(title, tag) != nullptr; });
    const int downs = onMain([&] { return oneFramePopUp(title, tag)->findText(item); });
    check(downs >= 0, QStringLiteral("pop-up %1 offers %2").arg(tag).arg(item));
    post([title, tag] {
        if (QComboBox* box = oneFramePopUp(title, tag))
            box->setFocus(Qt::TabFocusReason);
    });
    waitFor(QStringLiteral("pop-up %1 taking the keys").arg(tag), [title, tag] {
        QComboBox* box = oneFramePopUp(title, tag);
        return box && QApplication::focusWidget() == box;
    });
    key(title, Qt::Key_Home);
    for (int i = 0; i < downs; ++i)
        key(title, Qt::Key_Down);
    waitFor(QStringLiteral("pop-up %1 showing %2").arg(tag).arg(item), [title, tag, item] {
        QComboBox* box = oneFramePopUp(title, tag);
        return box && box->currentText() == item;
    });
}

// The first channel's plot of the last image.
SeqPlotBase* oneFrameRaw1Plot()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(im))
        if (w->plot() && w->plot()->kind == 1001)
            return w->plot();
    return nullptr;
}

} // namespace

JOURNEY(wavelet_filter_of_a_one_frame_plot_does_not_fail)
{
    // One frame of 700 everywhere: whatever the ROI covers, its mean is 700.
    const QString tif = folder() + QStringLiteral("/single.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((32, 32), 700, numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:single"), QPoint(6, 6), QPoint(26, 26));
    waitFor(QStringLiteral("the raw1 plot's model with its one point"), [] {
        return onMain([] {
            SeqPlotBase* p = oneFrameRaw1Plot();
            return p && p->pointCount() == 1 && p->unitCount() == 1;
        });
    });
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    const QString item =
        onMain([] { return QStringLiteral("Filter %1...").arg(digitalFilterName(oneFrameRaw1Plot()->filter[0], false)); });
    chooseContextMenuItem(graph, middle, item);
    const QString dialog = QStringLiteral("re:^Filter: ");
    waitWindow(dialog);
    oneFrameChoose(dialog, DigitalFilterController::kTagMode, QStringLiteral("wavelet"));
    waitDialogTakesInput(dialog);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    waitFor(QStringLiteral("the plot filtering with a wavelet"), [] {
        return onMain([] {
            SeqPlotBase* p = oneFrameRaw1Plot();
            return p && p->filter[0].mode == 6;
        });
    });
    // The value as the plot draws it (its filtered course made, when the drawing has not made it
    // yet), then the filter's state and name that the plot shows.
    const float value = onMain([] { return oneFrameRaw1Plot()->plotValue(0, 0, 0); });
    const QString name = onMain([] { return digitalFilterName(oneFrameRaw1Plot()->filter[0], false); });
    const long long error = onMain([] { return (long long)oneFrameRaw1Plot()->filter[0].error; });
    step(QStringLiteral("the filter: %1 (error word %2), the plotted value %3").arg(name).arg(error).arg(value));
    check(name.startsWith(QStringLiteral("Wavelet ")), QStringLiteral("the plot filters with a wavelet"));
    check(error == 0 && !name.contains(QStringLiteral("error")), QStringLiteral("the filter has not failed"));
    check(std::fabs(value - 700.0f) < 1e-3f, QStringLiteral("the one point keeps the ROI's mean, 700"));
    quit();
}

} // namespace qvj_journeysWaveletOneFrame
