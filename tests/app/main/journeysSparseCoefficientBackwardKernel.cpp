// A correlation-coefficient plot made with a kernel whose times run backwards, as a user reaches
// it: numpy writes a sparse image of three pixels and a kernel file listing its times from
// 2.25 ms down to -2.25 ms. File › Open shows the pixel plot; its menu's "create a correlation
// coefficient plot with a kernel" takes the file. Such a kernel has no window to correlate, so
// every coefficient is 0, but the plot still opens with its correlation window, and the browser
// of its curves names each curve's kernel window as printf's "%.1f" writes it: 2.25 is an exact
// tie in binary and goes to the even digit, "-2.2". A kernel copied from a text and pasted onto
// one curve from its row's menu ("paste kernel to thie sweep") is named in that row from then on.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeView>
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

// The visible curve browser of the windows titled `fits` that lists `kernelName`, and the centre
// of its first row naming it; null when there is none.
QTreeView* kernelRowAt(const QString& fits, const QString& kernelName, QPoint* centre)
{
    for (QWidget* w : windows(fits))
        for (QTreeView* v : w->findChildren<QTreeView*>()) {
            QAbstractItemModel* m = v->model();
            if (!v->isVisible() || !m)
                continue;
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    if (m->index(r, c).data().toString().contains(kernelName)) {
                        if (centre)
                            *centre = v->visualRect(m->index(r, c)).center();
                        return v;
                    }
        }
    return nullptr;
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

JOURNEY(sparse_coefficient_kernel_pasted_onto_a_curve_is_named_in_its_row)
{
    using namespace backwardKernel;
    const QString image = folder() + QStringLiteral("/backwards.dts");
    const QString kernel = folder() + QStringLiteral("/back.txt");
    // The same image, with a kernel whose times run forwards, from -2 to 2 ms.
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kImageAndKernel) +
               QStringLiteral("open(kernel, 'w').write('-2\\t0\\n0\\t1\\n2\\t0\\n')\n"),
           {image, kernel});
    const QString corr = QStringLiteral("back01 correlation");
    journeySteps::startAndOpenSparseImage(image, [] { return backImage() != nullptr; }, corr);
    journeySteps::plotCorrelationCoefficientsWithKernel(kernel, corr);
    const QString fits = corr + QStringLiteral(" fits");
    waitFor(QStringLiteral("the browser lists the coefficient curves with their kernel"),
            [fits] { return onMain([fits] { return kernelRowTexts(fits); }).size() == kPixels; });

    step(QStringLiteral("a kernel copied from a text, pasted onto the first curve from its row's menu"));
    onMain([] {
        QGuiApplication::clipboard()->setText(QStringLiteral("-1 0\n0 1\n1 0\n3 0\n"));
        return 0;
    });
    QPoint row(-1, -1);
    check(onMain([fits, &row] { return kernelRowAt(fits, QStringLiteral("back.txt"), &row) != nullptr; }),
          QStringLiteral("the browser shows a curve's row"));
    chooseContextMenuItem(
        [fits] {
            QTreeView* v = kernelRowAt(fits, QStringLiteral("back.txt"), nullptr);
            return v ? v->viewport() : nullptr;
        },
        row, QStringLiteral("paste kernel to thie sweep"));
    const auto pastedRows = [fits] { return journeySteps::browserTextsNaming(fits, QStringLiteral("clipboard")); };
    waitFor(QStringLiteral("a row naming the pasted kernel"), [pastedRows] { return onMain(pastedRows).size() == 1; });
    const QStringList pasted = onMain(pastedRows);
    const QStringList kept = onMain([fits] { return kernelRowTexts(fits); });
    const QString window = QString::fromUtf8("clipboard (-1.0 \u2013 3.0 ms)");
    check(pasted.front().endsWith(window), QStringLiteral("the pasted curve names ") + window + QStringLiteral(": ") + pasted.front());
    check(kept.size() == kPixels - 1, QStringLiteral("the other curves keep the file's kernel: ") + kept.join(QStringLiteral(" | ")));
    quit();
}

} // namespace qvj_journeysSparseCoefficientBackwardKernel
