// Recordings in the EEG viewer: EDF, BDF and Nihon Kohden files opened, scrolled and zoomed.
#include "tests/app/main/journey.h"
#include "tests/support/testPaths.h"

#include "ephys/formats/view/EEGPlotView.h"

#include <QImage>
#include <QWidget>
#include <QWindow>

using namespace journey;

namespace qvj_journeysEeg {

namespace {
// The trace view of the viewer's window with the title, or null (main thread).
EEGPlotView* plotView(const QString& title)
{
    QWidget* w = window(title);
    if (!w)
        return nullptr;
    for (QWidget* child : w->findChildren<QWidget*>())
        if (auto* v = dynamic_cast<EEGPlotView*>(child))
            return v;
    return nullptr;
}
} // namespace

JOURNEY(eeg_edf_bdf_nihon_kohden_scrolled)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    for (const QString& name : {QStringLiteral("edf/mne-python_test_uneven_samp.edf"), QStringLiteral("bdf/pyedflib_test_generator.bdf"),
                                QStringLiteral("nihonkohden/MB0400FU.EEG")}) {
        chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
        answerOpenPanel({QString::fromUtf8(QV_SAMPLES_DIR) + QLatin1Char('/') + name});
        const QString title = name.section(QLatin1Char('/'), 1);
        waitWindow(title);
        waitFor(QStringLiteral("the traces of \"%1\" laid out on screen").arg(title), [title] {
            EEGPlotView* v = plotView(title);
            QWidget* w = window(title);
            return v && v->isVisible() && v->width() > 0 && v->height() > 0 && w->windowHandle() &&
                   w->windowHandle()->isExposed();
        });
        const QImage first = grab(title);
        check(!first.isNull(), QStringLiteral("the recording \"%1\" is shown").arg(title));
        // A page later, the traces are others.
        key(title, Qt::Key_Right);
        waitFor(QStringLiteral("the viewer of \"%1\" scrolled with the arrow key").arg(title), [title, first] {
            QWidget* w = window(title);
            return w && w->grab().toImage() != first;
        });
        key(title, Qt::Key_Up);
    }
    quit();
}

} // namespace qvj_journeysEeg
