// The correlation fit of a stored-pixel (sparse) image whose frames have no times (its writer
// stamped them all 0), as a user reaches it: File › Open shows the pixel plot, which counts frames,
// its correlation and the window of its fits, which fits the curves as offered. numpy writes each
// pixel's course as a stationary Gaussian signal whose correlation is the offered 3D model (G0
// 0.05, tauD 5 frames, Rz/Rxy 20). The fit results copied from the browser give tauD in frames,
// the truth's 5 within a fifth, and no diffusion coefficient in µm²/s (there is no time base); the
// Log says why.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysCorrelationFitOfCountedFrames {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace countedFrameFits {

constexpr int kFitPixels = 2;
constexpr int kFitFrames = 100000;

// Each pixel: 100 (1 + x), x Gaussian with the correlation G0 / (1 + k / tauD) / sqrt(1 + k /
// (kappa² tauD)) at a lag of k frames (circulant embedding, seeded), every stamp 0.
constexpr const char* kModelCourses = R"PY(
import sys, numpy
out = sys.argv[1]
S, F, g0, tau, kappa = 2, 100000, 0.05, 5.0, 20.0
k = numpy.arange(F + 1, dtype=numpy.float64)
acf = g0 / (1 + k / tau) / numpy.sqrt(1 + k / (kappa * kappa * tau))
c = numpy.concatenate([acf, acf[-2:0:-1]])
lam = numpy.clip(numpy.fft.fft(c).real, 0, None)
rng = numpy.random.default_rng(17)
z = rng.normal(size=c.size) + 1j * rng.normal(size=c.size)
y = numpy.fft.fft(numpy.sqrt(lam / c.size) * z)
data = 100.0 * (1.0 + numpy.stack([y.real[:F], y.imag[:F]], axis=1))
write_sparse_packet(out, data, numpy.zeros(F), b'fitfr1', b'frames untimed')
)PY";

QWidget* fitsBrowser()
{
    for (QWidget* w : windows(QStringLiteral("re:.* correlation fits$")))
        for (QTreeView* v : w->findChildren<QTreeView*>())
            if (v->isVisible() && v->model() && v->model()->rowCount() > 0)
                return v->viewport();
    return nullptr;
}

} // namespace countedFrameFits

using namespace countedFrameFits;

JOURNEY(correlation_fit_of_frames_without_times_gives_tau_in_frames_and_no_made_up_d)
{
    const QString image = folder() + QStringLiteral("/fitfr.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kModelCourses), {image});
    start();
    waitWindow(QStringLiteral("Log"));
    const qsizetype logBefore = journeySteps::logText().size();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of two pixels"),
            [] { return journeySpikeTab::lastSparseImage(kFitFrames, kFitPixels) != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] {
              SeqImageOnDisk* im = journeySpikeTab::lastSparseImage(kFitFrames, kFitPixels);
              return im && !im->hasFrameTimes();
          }),
          QStringLiteral("the file gives no frame times"));
    step(QStringLiteral("the window of the fits lists the curves and fits them as offered"));
    waitFor(QStringLiteral("the browser of the fits"), [] { return fitsBrowser() != nullptr; }, 120000);
    const QString note = QStringLiteral("the lags count frames (the frames have no times)");
    if (!waitUntil([logBefore, note] { return journeySteps::logText().mid(logBefore).contains(note); }, 120000))
        fail(QStringLiteral("the Log's word on the fits of counted frames did not come; the Log ends: ") +
             journeySteps::logText().right(600));
    step(QStringLiteral("the Log: ") + journeySteps::logText().mid(logBefore).trimmed());

    const QPoint rowAt = onMain([] {
        auto* v = qobject_cast<QTreeView*>(fitsBrowser()->parentWidget());
        return v->visualRect(v->model()->index(0, 0)).center();
    });
    clickAt([] { return fitsBrowser(); }, rowAt);
    waitFor(QStringLiteral("the first curve's row chosen"), [] {
        QWidget* viewport = fitsBrowser();
        auto* v = viewport ? qobject_cast<QTreeView*>(viewport->parentWidget()) : nullptr;
        return v && v->selectionModel() && v->selectionModel()->isRowSelected(0, QModelIndex());
    });
    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    chooseContextMenuItem([] { return fitsBrowser(); }, rowAt, QStringLiteral("copy fit results"));
    waitFor(QStringLiteral("the fit results on the clipboard"),
            [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    step(QStringLiteral("the copied fit results: ") + text);
    check(!text.contains(QStringLiteral("\u00b5m\u00b2/s")) && !text.contains(QStringLiteral("um2/s")),
          QStringLiteral("no diffusion coefficient in µm²/s"));
    const QRegularExpressionMatch tau =
        QRegularExpression(QStringLiteral("\u03c4D \\[frame\\]:\\s*([-+0-9.eE]+)")).match(text);
    check(tau.hasMatch(), QStringLiteral("tauD is labelled in frames"));
    const double tauD = tau.captured(1).toDouble();
    check(std::abs(tauD - 5) <= 1, QStringLiteral("tauD %1 frames, the truth 5 within a fifth").arg(tauD));
    quit();
}

} // namespace qvj_journeysCorrelationFitOfCountedFrames
