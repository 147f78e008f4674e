// The frequency chart of an A/D record of a tone near the top of its range, reached from the A/D
// Option menu, given a time width the record holds and copied as CSV from the plot menu, as a
// user reads its numbers: the tone shows at its amplitude in the chart's band of its frequency.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFrequencyChart.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "plot/frequencyChartPlot.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

using namespace journey;

namespace {

// An A/D record of one channel at 20 kHz, 3 s of a 8 kHz tone of 3000 counts (0.01 mV a count)
// with a little noise: the format of the program's own records.
const char* const kToneRecord =
    "import sys, struct, numpy as np\n"
    "interval = 50e-6\n"
    "n = 60000\n"
    "t = np.arange(n) * interval\n"
    "rng = np.random.default_rng(8)\n"
    "c = np.round(3000 * np.sin(2 * np.pi * 8000 * t + 0.3) + rng.normal(0, 20, n)).astype('<i2')\n"
    "h = bytearray(692)\n"
    "size = 692 + 2 * n + 4\n"
    "struct.pack_into('<IHBB', h, 0, size, 692, 6, 0)\n"
    "struct.pack_into('<HIH', h, 10, 100, 1500000000 + 2082844800, 128)\n"
    "h[18:26] = b'17o05028'\n"
    "h[28:34] = b'numpy '\n"
    "struct.pack_into('<ddd', h, 156, n * interval, 0.0, n * interval)\n"
    "struct.pack_into('<HI', h, 180, 5, n)\n"
    "struct.pack_into('<dd', h, 186, 1 / interval, interval * 1e6)\n"
    "struct.pack_into('<HH', h, 202, 1, 1)\n"
    "struct.pack_into('<hh', h, 206, -1000, 1000)\n"
    "h[222] = 1\n"
    "struct.pack_into('<d', h, 224, 0.01)\n"
    "h[244:246] = b'mV'\n"
    "struct.pack_into('<H', h, 256, 1)\n"
    "struct.pack_into('<H', h, 260, 65534)\n"
    "struct.pack_into('<h', h, 264, -32767)\n"
    "open(sys.argv[1], 'wb').write(bytes(h) + c.tobytes() + struct.pack('<I', size))\n";

} // namespace

// A tone at 0.4 of the sampling rate lies between the chart's elements of 1/2 and 1/3 of it,
// where the chart showed nothing. The offered width (10 s) is longer than the record, so the
// user types 2 s (one column of 40,000 samples, 32,768 of them transformed): the copied CSV
// holds, in the band from 1/3 up to 1/2 of the rate (headed 10,000 Hz), the tone's magnitude
// 3000 x 32,768 / 2 less at most the Hann window's scalloping (0.85).
JOURNEY(spectrum_tone_near_the_top_of_the_frequency_chart)
{
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(QString::fromLatin1(kToneRecord), {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("tone"));
    bringToFront(QStringLiteral("tone"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("frequency chart")});
    const QString title = QStringLiteral("frequency chart: tone");
    waitWindow(title);
    const auto chart = [ad] { return !ad->frequencyCharts.isEmpty() ? ad->frequencyCharts.front() : nullptr; };
    waitFor(QStringLiteral("the chart"), [chart] { return chart() && chart()->plot(); });
    doubleClick(title, AdFrequencyChart::kTagTimeWidth);
    type(title, AdFrequencyChart::kTagTimeWidth, QStringLiteral("2"));
    key(title, Qt::Key_Return);
    waitFor(QStringLiteral("the chart's column of 2 s"), [chart] {
        AdFrequencyChart* c = chart();
        if (c && c->graphView())
            c->graphView()->update();
        return c && c->plot() && c->plot()->columnCount >= 1 && c->plot()->binCount > 0 && !c->plot()->needsData;
    });
    const auto view = [chart]() -> QWidget* {
        AdFrequencyChart* c = chart();
        return c ? c->graphView() : nullptr;
    };
    const QPoint middle = onMain([view] { return view()->rect().center(); });
    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    chooseContextMenuItem(view, middle, QStringLiteral("copy as CSV"));
    waitFor(QStringLiteral("the CSV on the clipboard"), [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString csv = folder() + QStringLiteral("/tone.csv");
    check(onMain([csv] {
              QFile out(csv);
              return out.open(QIODevice::WriteOnly) && out.write(QGuiApplication::clipboard()->text().toUtf8()) > 0;
          }),
          QStringLiteral("the copied CSV kept"));
    const QString verdict = python(QStringLiteral(
        "import sys, numpy\n"
        "rows = [l.split(',') for l in open(sys.argv[1]).read().splitlines()]\n"
        "f = numpy.array([float(v) for v in rows[0][1:]])\n"
        "v = numpy.array([float(x) if x else numpy.nan for x in rows[1][1:]])\n"
        "k = int(numpy.argmin(numpy.abs(f - 10000)))\n"
        "want = 3000 * 32768 / 2\n"
        "print('%.0f %.3f' % (f[k], v[k] / want))\n"),
        {csv}).trimmed();
    step(QStringLiteral("numpy reads the band headed %1 Hz at %2 of the tone's magnitude").arg(
        verdict.section(QLatin1Char(' '), 0, 0), verdict.section(QLatin1Char(' '), 1, 1)));
    const double share = verdict.section(QLatin1Char(' '), 1, 1).toDouble();
    check(verdict.startsWith(QStringLiteral("10000 ")) && share > 0.84 && share < 1.01,
          QStringLiteral("the 8 kHz tone shows at its amplitude in the chart's band of its frequency: ") + verdict);
    quit();
}
