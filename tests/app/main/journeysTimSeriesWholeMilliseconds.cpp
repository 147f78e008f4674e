// A ".tim" time series opened from File › Open, as a camera program leaves it: the index of frame
// times in seconds, its log and one raw file per frame. The frames carry the times' whole
// milliseconds as written (1.001 s is 1001 ms), which Python works out in decimal; the nearest
// binary number of such a time lies just below it, and the frames lost a millisecond.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "app/model/imageDocuments.h"

#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysTimSeriesWholeMilliseconds {

namespace timMillisecondsJourney {

// The open document shown in the window titled `title`, or null (main thread).
SeqImageOnDisk* timDocument(const QString& title)
{
    for (const auto& d : ImageDocumentList::shared().documents())
        if (d->windowTitle == title)
            return d.get();
    return nullptr;
}

} // namespace timMillisecondsJourney

using namespace timMillisecondsJourney;

JOURNEY(tim_series_frames_carry_the_whole_milliseconds_written)
{
    const QString dir = folder();
    // Three frames of 4 x 3 pixels in the files run.2 to run.4, each behind 6 bytes; one line of
    // the index is no acquired frame. Python prints the times' milliseconds, truncated in decimal.
    const QString expected = python(QStringLiteral(
        "import sys, os, numpy\n"
        "from decimal import Decimal\n"
        "d = sys.argv[1]\n"
        "times = ['1.001', '1.015', '0.5']\n"
        "lines = ['4 4 3']\n"
        "for k, t in enumerate(times):\n"
        "    lines.append('%s %d Acquired' % (t, k + 1))\n"
        "    if k == 0:\n"
        "        lines.append('1.008 9 Skipped')\n"
        "open(os.path.join(d, 'run.tim'), 'w').write('\\n'.join(lines) + '\\n')\n"
        "open(os.path.join(d, 'run.log'), 'w').write('#' * 100 + ' Camera Binned 1x1 Gain 2\\n')\n"
        "for k in range(3):\n"
        "    px = (100 * (k + 1) + numpy.arange(12)).astype(numpy.uint16)\n"
        "    open(os.path.join(d, 'run.%x' % (k + 2)), 'wb').write(b'\\0' * 6 + px.tobytes())\n"
        "print(' '.join(str(int(Decimal(t) * 1000)) for t in times))\n"),
        {dir}).trimmed();
    step(QStringLiteral("the times in whole milliseconds, worked out in decimal: ") + expected);
    journeySteps::startOpenAndFront(dir + QStringLiteral("/run.tim"), QStringLiteral("the series"),
                                    [] { return timDocument(QStringLiteral("run")); });
    const QStringList found = onMain([] {
        QStringList out;
        SeqImageOnDisk* d = timDocument(QStringLiteral("run"));
        if (!d)
            return out;
        for (int64_t t = 0; t < d->frameCount; ++t) {
            const uint32_t* s = d->frameTimeStamp(t);
            out << (s ? QString::number(*s) : QStringLiteral("none"));
        }
        return out;
    });
    step(QStringLiteral("the frames' times: ") + found.join(QLatin1String(" ")));
    check(found.size() == 3, QStringLiteral("the series opens as its three frames"));
    check(found.join(QLatin1String(" ")) == expected,
          QStringLiteral("the frames carry the whole milliseconds written (%1), not %2")
              .arg(expected, found.join(QLatin1String(" "))));
    quit();
}

} // namespace qvj_journeysTimSeriesWholeMilliseconds
