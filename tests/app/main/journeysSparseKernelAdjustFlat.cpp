// The kernel adjustment dialog of a correlation-coefficient plot, as a user reaches it: numpy
// writes a sparse image of three pixels and a kernel file of one value from -2.25 ms to 2.25 ms.
// File › Open shows the pixel plot; its menu's "create a correlation coefficient plot with a
// kernel" takes the file, and the coefficient plot's menu item "adjust shared kernel..." opens the
// dialog. Its fields show the kernel's whole window before and after time 0 as printf's "%.1f"
// (and Python's) writes 2.25, an exact tie that goes to the even digit: "2.2", not "2.3". Its view
// draws the kernel along its bottom row from the left edge to the right one: a kernel of one value
// lies on the bottom edge, which used to fall just below the view, so no line showed at all.
// The post field dragged downwards narrows the window, and the browser of the coefficient curves
// names the window the field shows at once (it kept the old one); Cancel puts 2.2 back there.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotView.h"

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysSparseKernelAdjustFlat {

namespace flatKernel {

constexpr int kPixels = 3, kFrames = 300;

constexpr const char* kImageAndKernel = R"PY(
import sys, numpy
out, kernel = sys.argv[1], sys.argv[2]
data = spiking_courses(3, 300, 7, {0: [50, 180], 1: [120], 2: [240]}).astype(numpy.float32)
write_sparse_packet(out, data, numpy.arange(300), b'flat01', b'flat kernel')
open(kernel, 'w').write('-2.25\t1\n-1\t1\n0\t1\n1\t1\n2.25\t1\n')
)PY";

const QString kAdjustDialog = QStringLiteral("Adjust Kernel");

SeqImageOnDisk* flatImage() { return journeySpikeTab::lastSparseImage(kFrames, kPixels); }

SeqPlotView* flatPlotView(const QString& title)
{
    QWidget* w = window(title);
    return w ? w->findChild<SeqPlotView*>() : nullptr;
}

QPoint flatViewMiddle(const QString& title)
{
    return onMain([title] {
        SeqPlotView* v = flatPlotView(title);
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint(-1, -1);
    });
}

// How the dialog's kernel view draws its bottom row: the number of its pixels in the view's text
// colour, and its width.
struct BottomRow {
    int penPixels = -1, width = 0;
};

BottomRow kernelViewBottomRow()
{
    return onMain([] {
        BottomRow r;
        QWidget* v = control(kAdjustDialog, 6);
        if (!v)
            return r;
        const QImage img = v->grab().toImage();
        const QColor pen = v->palette().color(QPalette::WindowText);
        r.width = img.width();
        r.penPixels = 0;
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, img.height() - 1));
            if (std::abs(c.red() - pen.red()) < 40 && std::abs(c.green() - pen.green()) < 40 &&
                std::abs(c.blue() - pen.blue()) < 40)
                ++r.penPixels;
        }
        return r;
    });
}

QString flatFieldText(int tag)
{
    return onMain([tag] {
        auto* f = qobject_cast<QLineEdit*>(control(kAdjustDialog, tag));
        return f ? f->text() : QStringLiteral("(no field)");
    });
}

// Every text the curve browsers of the windows titled `fits` show that names the kernel file.
QStringList flatKernelRowTexts(const QString& fits)
{
    return journeySteps::browserTextsNaming(fits, QStringLiteral("flat.txt"));
}

// Whether the browser names the kernel window `window` on every one of the three curves.
bool flatRowsName(const QString& fits, const QString& window)
{
    const QStringList rows = onMain([fits] { return flatKernelRowTexts(fits); });
    if (rows.size() != kPixels)
        return false;
    for (const QString& r : rows)
        if (!r.endsWith(window))
            return false;
    return true;
}

} // namespace flatKernel

JOURNEY(sparse_kernel_adjust_shows_the_window_and_draws_a_kernel_of_one_value)
{
    using namespace flatKernel;
    const QString image = folder() + QStringLiteral("/flat.dts");
    const QString kernel = folder() + QStringLiteral("/flat.txt");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kImageAndKernel),
           {image, kernel});

    const QString corr = QStringLiteral("flat01 correlation");
    journeySteps::startAndOpenSparseImage(image, [] { return flatImage() != nullptr; }, corr);

    step(QStringLiteral("the pixel plot's menu: a correlation coefficient plot with the flat kernel"));
    journeySteps::plotCorrelationCoefficientsWithKernel(kernel, corr);
    const QString coef = QStringLiteral("re:corr_coef");

    step(QStringLiteral("the coefficient plot's menu: adjust shared kernel..."));
    bringToFront(coef);
    const QPoint coefMiddle = flatViewMiddle(coef);
    check(coefMiddle.x() >= 0, QStringLiteral("the coefficient plot shows its view"));
    chooseContextMenuItem([coef] { return static_cast<QWidget*>(flatPlotView(coef)); }, coefMiddle,
                          QStringLiteral("adjust shared kernel..."));
    waitDialogTakesInput(kAdjustDialog);
    // Python: '%.1f' % 2.25 == '2.2'.
    check(flatFieldText(4) == QStringLiteral("2.2") && flatFieldText(5) == QStringLiteral("2.2"),
          QStringLiteral("the fields show the kernel's window from -2.25 ms to 2.25 ms: pre ") + flatFieldText(4) +
              QStringLiteral(", post ") + flatFieldText(5));
    const BottomRow row = kernelViewBottomRow();
    check(row.width > 100 && row.penPixels == row.width,
          QStringLiteral("the kernel of one value is drawn along the view's whole bottom row: %1 of %2 pixels")
              .arg(row.penPixels)
              .arg(row.width));

    step(QStringLiteral("the browser of the coefficient curves names the kernel's whole window"));
    const QString fits = corr + QStringLiteral(" fits");
    const QString whole = QString::fromUtf8("flat.txt (-2.2 \u2013 2.2 ms)");
    waitFor(QStringLiteral("every curve's row names ") + whole, [fits, whole] { return flatRowsName(fits, whole); });

    step(QStringLiteral("the post field dragged downwards from its middle"));
    const QSize postSize = onMain([] { return control(kAdjustDialog, 5)->size(); });
    const QPoint postMiddle(postSize.width() / 2, postSize.height() / 2);
    drag([] { return control(kAdjustDialog, 5); }, postMiddle, postMiddle + QPoint(0, 60));
    waitFor(QStringLiteral("the post field showing a narrower window"),
            [] { return flatFieldText(5) != QStringLiteral("2.2"); });
    // The slide over, the field keeps the value it ended on.
    waitDialogTakesInput(kAdjustDialog);
    const QString post = flatFieldText(5);
    bool number = false;
    const double narrowed = post.toDouble(&number);
    step(QStringLiteral("the post field shows \"%1\" after the drag").arg(post));
    check(number && narrowed >= 0.1 && narrowed < 2.2, QStringLiteral("a downward drag narrows the window"));
    const QString slid = QString::fromUtf8("flat.txt (-2.2 \u2013 %1 ms)").arg(post);
    waitFor(QStringLiteral("every curve's row names ") + slid, [fits, slid] { return flatRowsName(fits, slid); });

    step(QStringLiteral("Cancel closes the dialog and puts the whole window back"));
    click(kAdjustDialog, 2);
    waitWindowGone(kAdjustDialog);
    waitFor(QStringLiteral("every curve's row names ") + whole + QStringLiteral(" again"),
            [fits, whole] { return flatRowsName(fits, whole); });
    quit();
}

} // namespace qvj_journeysSparseKernelAdjustFlat
