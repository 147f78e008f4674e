// The plot menu of a graph: the A/D window's spectrum (A/D Option › "FFT") of the tone record,
// right-clicked.
//
// Sent to R: "export to R" chosen. No window titles its graph, and the export
// used to send R " = readBin(...)" and "_1_x", which R refuses, without a word to the user: R now
// holds the spectrum under the window's name, FFT_tone_, and its bins under FFT_tone__1_x, and
// the values are the tone's spectrum as numpy computes it from the record's samples.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "plot/AppControl.h"
#include "plot/graph.h"
#include "plot/graphPlot.h"

#include <QDir>
#include <QLineEdit>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysGraphExportToR {

JOURNEY(graph_exported_to_r_under_its_windows_name)
{
    // The data file handed to R, and R's own temporary files, stay in the journey's folder.
    const QString tmp = folder() + QStringLiteral("/tmp");
    check(QDir().mkpath(tmp), QStringLiteral("the journey's temporary folder"));
    setenv("TMPDIR", tmp.toLocal8Bit().constData(), 1);
    check(rIsAvailable(), QStringLiteral("R (r-base-core) is installed"));
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("FFT")});
    waitWindow(QStringLiteral("FFT: tone"));
    waitFor(QStringLiteral("the spectrum loaded"), [ad] {
        AdFFTWindowController* w = ad->fftWindow;
        return w && w->graphView() && w->graphView()->graph() && w->graphView()->graph()->plots.count() == 1 &&
               !w->graphView()->graph()->plots.elementAt(0)->isEmpty() && w->graphView()->graph()->margins[0] > 2.0;
    });
    const auto view = [ad]() -> QWidget* { return ad->fftWindow ? ad->fftWindow->graphView() : nullptr; };
    const QPoint middle = onMain([view] { return view()->rect().center(); });
    const QStringList items = chooseContextMenuItem(view, middle, QStringLiteral("export to R"));
    step(QStringLiteral("the plot menu: ") + items.join(QStringLiteral(", ")));

    // What R received, written out by R itself once the export has returned.
    const QString y = folder() + QStringLiteral("/r_y.bin"), x = folder() + QStringLiteral("/r_x.bin");
    waitFor(QStringLiteral("R holding FFT_tone_ and FFT_tone__1_x"), [y, x] {
        if (!programIdle())
            return false;
        Rscript r;
        return sendRStatement(r, QStringLiteral("writeBin(as.double(FFT_tone_), \\\"%1\\\")").arg(y)) == 0 &&
               sendRStatement(r, QStringLiteral("writeBin(as.double(FFT_tone__1_x), \\\"%1\\\")").arg(x)) == 0;
    });
    const QString verdict = python(QStringLiteral(
        "import sys, numpy as np\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "s = np.frombuffer(raw[692:692 + 2 * 60000], '<i2').astype(np.float64)\n"
        "m = 1 << int(np.floor(np.log2(s.size)))\n"
        "k = np.arange(m)\n"
        "want = 2 * np.abs(np.fft.fft(s[:m] * 0.5 * (1 - np.cos(2 * np.pi * k / m))))[:m // 2]\n"
        "y = np.fromfile(sys.argv[2], '<f8')\n"
        "x = np.fromfile(sys.argv[3], '<f8')\n"
        "print(y.size == want.size, np.allclose(y, want, rtol=1e-4, atol=1e-4 * want.max()),\n"
        "      np.array_equal(x, np.arange(m // 2, dtype=np.float64)), int(np.argmax(y)) == round(8000 * m / 20000))\n"),
        {folder() + QStringLiteral("/tone.DTA"), y, x}).trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict == QStringLiteral("True True True True"),
          QStringLiteral("R holds the tone's spectrum and its bins as numpy computes them: ") + verdict);
    quit();
}

// The line width chosen from the plot menu: "line width (%.1f).." offers the spectrum's width in
// its dialog, and a width typed with its unit after it ("2.5 pt") is taken as 2.5, as a number is
// read from text, where the whole text read as one number gave 0.
JOURNEY(graph_line_width_typed_with_its_unit)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("FFT")});
    waitWindow(QStringLiteral("FFT: tone"));
    waitFor(QStringLiteral("the spectrum loaded"), [ad] {
        AdFFTWindowController* w = ad->fftWindow;
        return w && w->graphView() && w->graphView()->graph() && w->graphView()->graph()->plots.count() == 1 &&
               !w->graphView()->graph()->plots.elementAt(0)->isEmpty() && w->graphView()->graph()->margins[0] > 2.0;
    });
    const auto view = [ad]() -> QWidget* { return ad->fftWindow ? ad->fftWindow->graphView() : nullptr; };
    const auto width = [ad] { return ad->fftWindow->graphView()->graph()->plots.elementAt(0)->lineWidth; };
    const double before = onMain(width);
    const QString offered = QString::asprintf("%.1f", before);
    const QPoint middle = onMain([view] { return view()->rect().center(); });
    chooseContextMenuItem(view, middle, QStringLiteral("line width (%1)..").arg(offered));
    const QString ask = QStringLiteral("has:line width?");
    waitDialogTakesInput(ask);
    const QString shown = onMain([ask] {
        auto* f = qobject_cast<QLineEdit*>(control(ask, 5));
        return f ? f->text() : QString();
    });
    check(shown == offered, QStringLiteral("the dialog offers the plot's width ") + offered + QStringLiteral(": ") + shown);
    type(ask, 5, QStringLiteral("2.5 pt"));
    click(ask, 1);
    waitWindowGone(ask);
    waitFor(QStringLiteral("the spectrum drawn 2.5 wide"), [width] { return width() == 2.5; });
    // The menu names the new width.
    chooseContextMenuItem(view, middle, QStringLiteral("line width (2.5).."));
    waitDialogTakesInput(ask);
    const QString again = onMain([ask] {
        auto* f = qobject_cast<QLineEdit*>(control(ask, 5));
        return f ? f->text() : QString();
    });
    check(again == QStringLiteral("2.5"), QStringLiteral("the dialog offers 2.5 now: ") + again);
    click(ask, 2);
    waitWindowGone(ask);
    check(onMain(width) == 2.5, QStringLiteral("Cancel leaves the width at 2.5"));
    quit();
}

} // namespace qvj_journeysGraphExportToR
