// The spike-timing window's "copy" as a user reaches it: a ".spike" file opened from the open
// panel, "copy" chosen in the outline's contextual menu; the clipboard holds the outline as a
// PDF picture, which poppler renders as the screen shows the outline.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/SpikeTimingDialog.h"
#include "ui/windowList.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysSpikeTimingCopyPicture {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace spikeCopyJourney {

QTreeView* spikeOutline()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* d = dynamic_cast<SpikeTimingDialog*>(all.data()[i]))
            if (QTreeView* v = d->browser.outlineView(); v && v->isVisible())
                return v;
    return nullptr;
}

QByteArray clipboardPdf()
{
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m ? m->data(QStringLiteral("application/pdf")) : QByteArray();
}

} // namespace spikeCopyJourney

namespace SC = spikeCopyJourney;

JOURNEY(spiketiming_copy_puts_the_outline_as_a_pdf_picture)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("copied.spike"));
    step(QStringLiteral("train B 2 ms after train A, written to a .spike file by Python"));
    python(QStringLiteral("import sys, struct, numpy\n"
                          "rng = numpy.random.default_rng(23)\n"
                          "duration = 50.0\n"
                          "a = numpy.sort(rng.uniform(0, duration, 300))\n"
                          "b = numpy.sort(a + 0.002 + rng.normal(0, 0.0003, a.size))\n"
                          "%1"
                          "write_spike_pair(sys.argv[1], a, b, duration)\n")
               .arg(journeySteps::spikePairWriterPython()),
           {path});
    journeySteps::startAndOpenInFront(path);
    waitFor(QStringLiteral("the outline's row"), [] {
        QTreeView* v = SC::spikeOutline();
        return v && v->model() && v->model()->rowCount() > 0;
    });
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseContextMenuItem([] { QTreeView* v = SC::spikeOutline(); return v ? v->viewport() : nullptr; }, QPoint(30, 8),
                          QStringLiteral("copy"));
    waitFor(QStringLiteral("a PDF picture on the clipboard"), [] { return SC::clipboardPdf().startsWith("%PDF-"); });

    // What the screen shows of the outline, and the clipboard's PDF, side by side in the folder.
    const QString pdf = QDir(folder()).filePath(QStringLiteral("copied.pdf"));
    const QString shown = QDir(folder()).filePath(QStringLiteral("shown.ppm"));
    const bool written = onMain([pdf, shown] {
        QFile f(pdf);
        if (!f.open(QIODevice::WriteOnly) || f.write(SC::clipboardPdf()) <= 0)
            return false;
        f.close();
        QTreeView* v = SC::spikeOutline();
        return v && v->grab().toImage().convertToFormat(QImage::Format_RGB888).save(shown, "PPM");
    });
    check(written, QStringLiteral("the clipboard's PDF and the outline's picture written"));
    const QString compared = python(QStringLiteral(
        "import sys, subprocess, numpy as np\n"
        "def ppm(name):\n"
        "    raw = open(name, 'rb').read()\n"
        "    fields, at = [], 0\n"
        "    while len(fields) < 4:\n"
        "        while raw[at:at + 1].isspace(): at += 1\n"
        "        end = at\n"
        "        while not raw[end:end + 1].isspace(): end += 1\n"
        "        fields.append(raw[at:end]); at = end\n"
        "    w, h = int(fields[1]), int(fields[2])\n"
        "    return np.frombuffer(raw[at + 1:at + 1 + w * h * 3], np.uint8).reshape(h, w, 3).astype(int)\n"
        "subprocess.run(['pdftoppm', '-r', '72', '-singlefile', sys.argv[1], sys.argv[3]], check=True)\n"
        "page, screen = ppm(sys.argv[3] + '.ppm'), ppm(sys.argv[2])\n"
        "h, w = min(page.shape[0], screen.shape[0]), min(page.shape[1], screen.shape[1])\n"
        "g1, g2 = page[:h, :w].mean(axis=2), screen[:h, :w].mean(axis=2)\n"
        "print('%d %d %d %d %.4f %d' % (page.shape[1], page.shape[0], screen.shape[1], screen.shape[0],\n"
        "      (abs(g1 - g2) > 64).mean(), (g1 < 96).sum()))\n"),
        {pdf, shown, QDir(folder()).filePath(QStringLiteral("page"))});
    const QStringList f = compared.trimmed().split(QLatin1Char(' '));
    step(QStringLiteral("page %1 x %2, outline %3 x %4, %5 of the pixels differ, %6 dark on the page")
             .arg(f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5)));
    check(f.size() == 6 && std::abs(f[0].toInt() - f[2].toInt()) <= 1 && std::abs(f[1].toInt() - f[3].toInt()) <= 1,
          QStringLiteral("the page is the outline's size"));
    check(f.size() == 6 && f[5].toInt() > 20, QStringLiteral("the rows are drawn on the page"));
    check(f.size() == 6 && f[4].toDouble() < 0.02, QStringLiteral("the page shows what the screen shows"));
    quit();
}

} // namespace qvj_journeysSpikeTimingCopyPicture
