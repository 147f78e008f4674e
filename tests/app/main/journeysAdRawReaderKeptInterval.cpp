// File › Open of a raw pulse-data file alone (a lab ".elc" without its run's ".pic"): the sampling
// interval typed into the raw data dialog before its Cancel is what the dialog offers when the file
// is opened again, and OK then reads the file's samples at that interval.
#include "tests/app/main/journey.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysAdRawReaderKeptInterval {

namespace adRawReaderKeptIntervalJourney {

const QString kRawDialog = QStringLiteral("Read raw pulse data");

// 10,000 signed 16-bit samples, typed as raw pulse data ('BINA', creator 'Puls') in the Finder
// information the program reads a file's type from.
const char kRawPulseFile[] = R"PY(
import os, sys
import numpy as np
path = sys.argv[1]
np.arange(-5000, 5000, dtype='<i2').tofile(path)
os.setxattr(path, 'user.com.apple.FinderInfo', b'BINAPuls' + bytes(24))
)PY";

QString textOf(int tag)
{
    return onMain([tag]() -> QString {
        QWidget* c = control(kRawDialog, tag);
        if (auto* e = qobject_cast<QLineEdit*>(c))
            return e->text();
        if (auto* l = qobject_cast<QLabel*>(c))
            return l->text();
        return QString();
    });
}

void openRawFile(const QString& path)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitDialogTakesInput(kRawDialog);
}

} // namespace adRawReaderKeptIntervalJourney

using namespace adRawReaderKeptIntervalJourney;

JOURNEY(ad_raw_reader_offers_the_interval_entered_before_cancel)
{
    const QString path = folder() + QStringLiteral("/cell.elc");
    python(QString::fromLatin1(kRawPulseFile), {path});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    openRawFile(path);
    check(textOf(8) == QStringLiteral("100"), QStringLiteral("the dialog offers 100 us first, not %1").arg(textOf(8)));
    type(kRawDialog, 8, QStringLiteral("50"));
    key(kRawDialog, Qt::Key_Tab);
    // 10,000 samples 50 us apart.
    const QString total = QStringLiteral("total: 10000 data points, 0.50 sec");
    waitFor(QStringLiteral("the total line at 50 us"), [total] { return textOf(9) == total; });
    click(kRawDialog, 2);
    waitWindowGone(kRawDialog);

    openRawFile(path);
    check(textOf(8) == QStringLiteral("50"), QStringLiteral("the dialog offers 50 us again, not %1").arg(textOf(8)));
    check(textOf(9) == total, QStringLiteral("the total line: %1").arg(textOf(9)));
    click(kRawDialog, 1);
    waitWindowGone(kRawDialog);
    waitWindow(QStringLiteral("cell"));
    bringToFront(QStringLiteral("cell"));
    struct Read {
        int64_t samples = -1;
        double intervalSec = -1;
        int first = 0;
    };
    const Read read = onMain([] {
        Read r;
        if (AdDialog* ad = AdOptionMenu::currentAdWindow()) {
            r.samples = ad->sampling_num;
            r.intervalSec = ad->intervalSec();
            r.first = ad->channelData(0) ? ad->channelData(0)[0] : 0;
        }
        return r;
    });
    check(read.samples == 10000, QStringLiteral("samples read: %1").arg(read.samples));
    check(std::abs(read.intervalSec - 50e-6) < 1e-12, QStringLiteral("interval: %1 s").arg(read.intervalSec));
    check(read.first == -5000, QStringLiteral("first sample: %1").arg(read.first));
    quit();
}

} // namespace qvj_journeysAdRawReaderKeptInterval
