// Analyze › Fourier Transform filter... in exact length on a 15 × 9 image (odd both ways): the
// band stop and the amplitude spectrum against numpy's FFT of the same pixels.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QStringList>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace journey;

namespace qvj_journeysFftExactOddLength {

namespace {

constexpr int kOddW = 15, kOddH = 9;

// The image: a cosine at x frequency 7, the largest of an odd length of 15, one at y frequency 4
// and a little noise, as 16-bit pixels.
const char* const kOddImagePython = R"PY(
import sys, numpy, tifffile
h, w = 9, 15
y, x = numpy.mgrid[0:h, 0:w]
rng = numpy.random.default_rng(3)
v = 1000 + 300 * numpy.cos(2 * numpy.pi * 7 * x / w + 0.3) + 200 * numpy.cos(2 * numpy.pi * 4 * y / h) + rng.uniform(0, 50, (h, w))
tifffile.imwrite(sys.argv[1], v.astype(numpy.uint16))
)PY";

// The reference of the band stop 50 % to 100 % of Nyquist on x, y taking x's band: the elements
// between the two ellipses of semi-axes 0.5 N f, by their signed frequency, cleared.
const char* const kOddBandPython = R"PY(
import sys, numpy, tifffile
v = tifffile.imread(sys.argv[1]).astype(numpy.float64)
h, w = v.shape
F = numpy.fft.fft2(v)
ky, kx = numpy.meshgrid(numpy.fft.fftfreq(h) * h, numpy.fft.fftfreq(w) * w, indexing='ij')
def r(n, f): return max(0.5 / n, 0.5 * n * f)
s_in = (kx / r(w, .5)) ** 2 + (ky / r(h, .5)) ** 2
s_out = (kx / r(w, 1.)) ** 2 + (ky / r(h, 1.)) ** 2
F[(s_in > 1) & (s_out < 1)] = 0
print(' '.join('%.6f' % a for a in numpy.real(numpy.fft.ifft2(F)).ravel()))
)PY";

// The reference of the amplitude spectrum: numpy's shifted spectrum, zero frequency at n // 2.
const char* const kOddSpectrumPython = R"PY(
import sys, numpy, tifffile
v = tifffile.imread(sys.argv[1]).astype(numpy.float64)
print(' '.join('%.6f' % a for a in numpy.abs(numpy.fft.fftshift(numpy.fft.fft2(v))).ravel()))
)PY";

const QString kFftDialog = QStringLiteral("Fourier Transform filter");

// Clicks the radio button on its round button, as a user does, and waits until it is on.
void chooseFftRadio(const QString& text)
{
    auto on = [text] {
        auto* b = qobject_cast<QAbstractButton*>(button(kFftDialog, text));
        return b && b->isChecked();
    };
    const int h = onMain([&] { return button(kFftDialog, text) ? button(kFftDialog, text)->height() : 0; });
    check(h > 0, QStringLiteral("no \"%1\" in \"%2\"").arg(text, kFftDialog));
    clickAt([text] { return button(kFftDialog, text); }, QPoint(7, h / 2));
    waitFor(QStringLiteral("\"%1\" on").arg(text), on);
}

// Opens the odd image, the filter's dialog in exact length, lets `settings` set the rest, presses
// OK and compares the result window's pixels with the reference the script prints.
// A pixel passes within `absolute` plus `relative` of numpy's value.
void filterOddImageAndCompare(const std::function<void()>& settings, const char* reference, double absolute,
                              double relative)
{
    const QString tif = folder() + QStringLiteral("/odd.tif");
    python(QString::fromUtf8(kOddImagePython), {tif});
    const QStringList words = python(QString::fromUtf8(reference), {tif}).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(words.size() == kOddW * kOddH, QStringLiteral("the reference has %1 values").arg(words.size()));
    std::vector<double> expected;
    for (const QString& word : words)
        expected.push_back(word.toDouble());

    start({tif});
    waitWindow(QStringLiteral("odd.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("odd.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("Fourier Transform filter...")});
    waitWindow(kFftDialog);
    waitDialogTakesInput(kFftDialog);
    chooseFftRadio(QStringLiteral("exact length"));
    waitDialogTakesInput(kFftDialog);
    settings();
    waitDialogTakesInput(kFftDialog);
    click(kFftDialog, 1);
    waitWindowGone(kFftDialog);
    waitWindow(QStringLiteral("FFT filtered"));
    waitFor(QStringLiteral("the filter done"), [] { return programIdle(); });

    step(QStringLiteral("the result's pixels against numpy"));
    const QString verdict = onMain([&]() -> QString {
        const SeqImageOnDisk* result = journeySteps::lastImage();
        if (!result || result->windowTitle != QStringLiteral("FFT filtered"))
            return QStringLiteral("the last image is not the filter's result");
        const rectT<int> r = result->subregionRect(0);
        if (std::abs(r.s.x) != kOddW || std::abs(r.s.y) != kOddH || result->pixelType != BioImage::kPixelFloat)
            return QStringLiteral("the result is %1 x %2 of type %3").arg(r.s.x).arg(r.s.y).arg(result->pixelType);
        const auto* px = static_cast<const float*>(const_cast<SeqImageOnDisk*>(result)->rawDataPtr(0, 0, 0));
        if (!px)
            return QStringLiteral("the result has no pixels");
        for (int i = 0; i < kOddW * kOddH; ++i)
            if (std::abs(double(px[i]) - expected[size_t(i)]) > absolute + relative * std::abs(expected[size_t(i)]))
                return QStringLiteral("pixel (%1, %2) is %3, numpy gives %4")
                    .arg(i % kOddW)
                    .arg(i / kOddW)
                    .arg(double(px[i]))
                    .arg(expected[size_t(i)]);
        return QString();
    });
    check(verdict.isEmpty(), verdict);
    quit();
}

} // namespace

// The band stop on x band 1 from 50 % to 100 % of Nyquist (y takes x's band, as offered): the
// frequency pair ±7 of the 15 columns lies in the band and goes whole.
JOURNEY(analyses_fft_filter_exact_odd_length_band)
{
    filterOddImageAndCompare(
        [] {
            // Each change is an item the dialog acts on (the band's fields shown, the preview
            // computed again) before it takes the next input.
            setChecked(kFftDialog, 39, true);
            waitDialogTakesInput(kFftDialog);
            for (const auto& [tag, value] : {std::pair{12, QStringLiteral("50")}, std::pair{14, QStringLiteral("100")}}) {
                doubleClick(kFftDialog, tag);
                type(kFftDialog, tag, value);
                key(kFftDialog, Qt::Key_Tab);
                waitDialogTakesInput(kFftDialog);
            }
        },
        kOddBandPython, 0.05, 0);
}

// The amplitude spectrum of the odd image: frequencies in order with the zero frequency at
// (7, 4), symmetric about it.
JOURNEY(analyses_fft_filter_exact_odd_length_spectrum)
{
    filterOddImageAndCompare([] { setChecked(kFftDialog, 49, true); }, kOddSpectrumPython, 0.5, 1e-5);
}

} // namespace qvj_journeysFftExactOddLength
