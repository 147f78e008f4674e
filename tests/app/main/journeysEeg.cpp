// Recordings in the EEG viewer: EDF, BDF and Nihon Kohden files opened, scrolled and zoomed.
#include "tests/app/main/journey.h"
#include "tests/support/testPaths.h"

#include <QImage>

using namespace journey;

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
        pause(500);
        const QImage first = grab(title);
        check(!first.isNull(), QStringLiteral("the recording \"%1\" is shown").arg(title));
        // A page later, the traces are others.
        key(title, Qt::Key_Right);
        pause(800);
        const QImage later = grab(title);
        check(later != first, QStringLiteral("the viewer of \"%1\" scrolls with the arrow key").arg(title));
        key(title, Qt::Key_Up);
        pause(500);
    }
    quit();
}
