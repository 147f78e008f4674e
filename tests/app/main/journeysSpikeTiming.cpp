// Spike timing as a user meets it: a recording of two trains of 10^5 spikes opened from its
// ".spike" file, its spike-timing window showing the correlogram of the pair at once.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/SpikeTimingDialog.h"
#include "ui/windowList.h"

#include <QDir>

#include <chrono>

using namespace journey;

namespace qvj_journeysSpikeTiming {

namespace {

// The ".spike" file of one pair unit (trains A and B, 10^5 Poisson spikes each over 5,000 s),
// laid out by Python's struct as the format stores it; answers numpy's count of differences
// B - A inside the panel's first range (-100 to 100 ms in 5-ms bins).
int writeSpikeRecording(const QString& path)
{
    const QString out = python(QStringLiteral(
        "import sys, struct, numpy\n"
        "rng = numpy.random.default_rng(61)\n"
        "duration = 5000.0\n"
        "a = numpy.sort(rng.uniform(0, duration, 100000))\n"
        "b = numpy.sort(rng.uniform(0, duration, 100000))\n"
        "%1"
        "write_spike_pair(sys.argv[1], a, b, duration)\n"
        "lo = numpy.searchsorted(b, a - 0.1, 'left')\n"
        "hi = numpy.searchsorted(b, a + 0.1, 'left')\n"
        "n = hi - lo\n"
        "first = numpy.repeat(lo - (numpy.cumsum(n) - n), n) + numpy.arange(int(n.sum()))\n"
        "d = b[first] - numpy.repeat(a, n)\n"
        "print(int(numpy.histogram(d, bins=40, range=(-0.1, 0.1))[0].sum()))\n").arg(journeySteps::spikePairWriterPython()),
        {path});
    return out.trimmed().toInt();
}

// The first row's correlogram of the open spike-timing window: its bins and their total.
struct Shown {
    int64_t bins = 0;
    double total = 0;
};

Shown shownCorrelogram()
{
    Shown s;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* d = dynamic_cast<SpikeTimingDialog*>(all.data()[i]); d && d->browser.sums.head) {
            const SpikeTimingUnit::CorrelogramT& c = d->browser.sums.head->item.correlogram;
            s.bins = c.counts.count();
            for (int64_t k = 0; k < s.bins; ++k)
                s.total += c.counts.data()[k];
        }
    return s;
}

// A wait a user would notice. The sanitizer build runs the same work several times slower; the
// former collection (every pair of spikes) took minutes for this recording in the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kNoticedWaitSeconds = 30.0;
#else
constexpr double kNoticedWaitSeconds = 3.0;
#endif

} // namespace

JOURNEY(spiketiming_long_recording_correlogram)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("pairs.spike"));
    step(QStringLiteral("two trains of 10^5 spikes written to a .spike file by Python"));
    const int expected = writeSpikeRecording(path);
    check(expected > 10000, QStringLiteral("numpy counted the differences in the range (%1)").arg(expected));

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("the recording opened from the open panel"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    const auto opened = std::chrono::steady_clock::now();
    answerOpenPanel({path});
    waitWindow(QStringLiteral("pairs.spike"));
    step(QStringLiteral("the window shows the pair's correlogram"));
    waitFor(QStringLiteral("the correlogram of the pair is computed"),
            [] { return shownCorrelogram().bins > 0; }, 120000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    check(seconds < kNoticedWaitSeconds, QStringLiteral("the correlogram came without a wait (%1 s)").arg(seconds));
    const Shown shown = onMain([] { return shownCorrelogram(); });
    check(shown.bins == 40, QStringLiteral("40 bins of 5 ms over -100 to 100 ms (%1)").arg(shown.bins));
    check(shown.total == double(expected),
          QStringLiteral("the correlogram counts what numpy counts (%1 against %2)").arg(shown.total).arg(expected));
    const QImage picture = grab(QStringLiteral("pairs.spike"));
    check(!picture.isNull(), QStringLiteral("the spike-timing window can be seen"));
    quit();
}

} // namespace qvj_journeysSpikeTiming
