// A correlation-coefficient plot made with a kernel whose times run backwards, as a user reaches
// it: numpy writes a sparse image of three pixels and a kernel file listing its times from
// 2.25 ms down to -2.25 ms. File › Open shows the pixel plot; its menu's "create a correlation
// coefficient plot with a kernel" takes the file. Such a kernel has no window to correlate, so
// every coefficient is 0, but the plot still opens with its correlation window, and the browser
// of its curves names each curve's kernel window as printf's "%.1f" writes it: 2.25 is an exact
// tie in binary and goes to the even digit, "-2.2".
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

using namespace journey;

namespace qvj_journeysSparseCoefficientBackwardKernel {

namespace backwardKernel {

constexpr int kPixels = 3, kFrames = 300;

constexpr const char* kImageAndKernel = R"PY(
import sys, numpy
out, kernel = sys.argv[1], sys.argv[2]
data = spiking_courses(3, 300, 11, {0: [60, 200], 1: [90], 2: [140]}).astype(numpy.float32)
write_sparse_packet(out, data, numpy.arange(300), b'back01', b'backwards')
open(kernel, 'w').write('2.25\t0\n0\t1\n-2.25\t0\n')
)PY";

SeqImageOnDisk* backImage() { return journeySpikeTab::lastSparseImage(kFrames, kPixels); }

SparseImageCorrelationPlot* backCoefPlot()
{
    SparseImagePlot* p = journeySpikeTab::sparsePlotOf(backImage());
    if (!p)
        return nullptr;
    for (const auto& child : p->childPlots)
        if (auto* c = dynamic_cast<SparseImageCorrelationPlot*>(child.get()))
            return c;
    return nullptr;
}

// Every text the curve browsers of the windows titled `fits` show that names the kernel file.
QStringList kernelRowTexts(const QString& fits)
{
    return journeySteps::browserTextsNaming(fits, QStringLiteral("back.txt"));
}

} // namespace backwardKernel

JOURNEY(sparse_coefficient_plot_of_a_backward_kernel_opens_and_names_its_window)
{
    using namespace backwardKernel;
    const QString image = folder() + QStringLiteral("/backwards.dts");
    const QString kernel = folder() + QStringLiteral("/back.txt");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kImageAndKernel),
           {image, kernel});

    const QString corr = QStringLiteral("back01 correlation");
    journeySteps::startAndOpenSparseImage(image, [] { return backImage() != nullptr; }, corr);

    step(QStringLiteral("the pixel plot's menu: a correlation coefficient plot with the backward kernel"));
    journeySteps::plotCorrelationCoefficientsWithKernel(kernel, corr);
    const QString coefficients = onMain([] {
        SparseImageCorrelationPlot* c = backCoefPlot();
        if (!c)
            return QStringLiteral("no coefficient plot");
        QStringList bad;
        for (int32_t u = 0; u < kPixels; ++u)
            for (int64_t i = 0; i < kFrames; ++i)
                if (c->value(u, i, 0) != 0.0f)
                    bad << QStringLiteral("pixel %1 frame %2: %3").arg(u).arg(i).arg(double(c->value(u, i, 0)));
        return bad.join(QStringLiteral("; "));
    });
    check(coefficients.isEmpty(), QStringLiteral("a kernel without a window correlates to 0 everywhere: ") + coefficients);

    step(QStringLiteral("the browser of the coefficient curves names the kernel's window"));
    const QString fits = corr + QStringLiteral(" fits");
    waitFor(QStringLiteral("the browser lists the coefficient curves with their kernel"),
            [fits] { return onMain([fits] { return kernelRowTexts(fits); }).size() == kPixels; });
    const QStringList rows = onMain([fits] { return kernelRowTexts(fits); });
    const QString window = QString::fromUtf8("back.txt (--2.2 \u2013 -2.2 ms)");
    bool all = true;
    for (const QString& r : rows)
        all = all && r.endsWith(window);
    check(all, QStringLiteral("every curve names ") + window + QStringLiteral(": ") + rows.join(QStringLiteral(" | ")));
    quit();
}

} // namespace qvj_journeysSparseCoefficientBackwardKernel
