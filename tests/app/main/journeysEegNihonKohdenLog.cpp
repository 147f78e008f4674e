// A Nihon Kohden recording whose event log names a block beyond its end, opened through
// File › Open: the viewer shows the recording with the events of the log's whole block.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"
#include "ephys/formats/EEGReaderSource.h"
#include "ephys/formats/view/EEGReader.h"

#include <QDir>
#include <QFile>
#include <QStringList>

using namespace journey;

namespace qvj_journeysEegNihonKohdenLog {

namespace nihonKohdenLogJourney {

// The sample recording's files copied into `dir` under the base name `base`, the event log
// given a second block whose table entry points far beyond the log's end; the waveform's path.
QString writeRecordingWithABlockBeyondTheLog(const QString& dir, const QString& base)
{
    const QString from = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/nihonkohden/MB0400FU");
    for (const char* ext : {"EEG", "PNT", "21E", "LOG"}) {
        QFile in(from + QLatin1Char('.') + QLatin1String(ext));
        check(in.open(QIODevice::ReadOnly), QStringLiteral("the sample's .%1 file reads").arg(QLatin1String(ext)));
        QByteArray bytes = in.readAll();
        if (QByteArray(ext) == "LOG") {
            check(bytes.size() > 170 && bytes[145] == 1, QStringLiteral("the sample's log has one block"));
            bytes[145] = 2;
            const uint32_t beyond = 0x7FFFFF00u;
            for (int k = 0; k < 4; ++k)
                bytes[166 + k] = char((beyond >> (8 * k)) & 0xFF);
        }
        QFile out(dir + QLatin1Char('/') + base + QLatin1Char('.') + QLatin1String(ext));
        check(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size(),
              QStringLiteral("the recording's .%1 file is written").arg(QLatin1String(ext)));
    }
    return dir + QLatin1Char('/') + base + QStringLiteral(".EEG");
}

} // namespace nihonKohdenLogJourney

JOURNEY(eeg_nihon_kohden_log_block_beyond_the_log)
{
    using namespace nihonKohdenLogJourney;
    const QString dir = folder() + QStringLiteral("/recording");
    check(QDir().mkpath(dir), QStringLiteral("the recording's folder is made"));
    const QString eeg = writeRecordingWithABlockBeyondTheLog(dir, QStringLiteral("NKLOG01"));
    // The events MNE reads from the sample's own log (whole seconds: MNE leaves out the
    // sub-log's milliseconds, as the reader does once the second block's sub-log fails).
    const QStringList expected =
        python(QStringLiteral("import sys, mne\n"
                              "r = mne.io.read_raw_nihon(sys.argv[1], verbose=False)\n"
                              "print('\\n'.join('%.3f|%s' % (a['onset'], a['description']) for a in r.annotations))\n"),
               {QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/nihonkohden/MB0400FU.EEG")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    step(QStringLiteral("MNE reads the events %1").arg(expected.join(QStringLiteral("; "))));
    check(!expected.isEmpty(), QStringLiteral("MNE reads events from the sample's log"));

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = QStringLiteral("NKLOG01.EEG");
    journeySteps::openThroughPanel(eeg);
    waitWindow(title);
    waitFor(QStringLiteral("the recording \"%1\" read").arg(title), [title] {
        EEGReader* c = journeySteps::eegViewer(title);
        return c && c->ready() && c->reader() && programIdle();
    });
    const QStringList shown = onMain([title] {
        QStringList out;
        EEGReader* c = journeySteps::eegViewer(title);
        for (const EEGAnnotation& a : c->reader()->annotations)
            out << QStringLiteral("%1|%2").arg(a.onsetSec, 0, 'f', 3).arg(a.text.trimmed());
        return out;
    });
    step(QStringLiteral("the viewer holds the events %1").arg(shown.join(QStringLiteral("; "))));
    check(shown == expected, QStringLiteral("the viewer holds the events of the log's whole block, as MNE reads them"));
    quit();
}

} // namespace qvj_journeysEegNihonKohdenLog
