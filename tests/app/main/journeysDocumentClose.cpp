// Image documents going while windows that follow them are open: one of two image windows
// closed through File › Close, and the quit with the other's time-course plot in front. Under
// the sanitizers, neither hands a document on its way out to the side panel or a window.
#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QApplication>

using namespace journey;

namespace {

void writeLapse(const QString& path, int seed)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(int(sys.argv[2]))\n"
                          "d = (900 + 150 * numpy.cos(numpy.arange(12) / 2.0)[:, None, None]"
                          " + rng.integers(0, 30, (12, 32, 40))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {path, QString::number(seed)});
}

// Makes the image window (not its side panel, which has the same title) key, as a click on it.
void clickImageWindow(const QString& title)
{
    step(QStringLiteral("click the image window \"%1\"").arg(title));
    post([title] {
        for (QWidget* w : windows(title))
            if (w->windowType() != Qt::Tool) {
                if (auto* ns = qobject_cast<WindowNS*>(w))
                    ns->makeKeyAndOrderFront();
                return;
            }
    });
    waitFor(QStringLiteral("the image window key"), [title] {
        QWidget* a = QApplication::activeWindow();
        return a && a->windowTitle() == title && a->windowType() != Qt::Tool;
    });
}

} // namespace

JOURNEY(docclose_one_of_two_images_then_quit_with_a_plot_in_front)
{
    const QString first = folder() + QStringLiteral("/first.tif");
    const QString second = folder() + QStringLiteral("/second.tif");
    writeLapse(first, 3);
    writeLapse(second, 4);
    start({first});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("first.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({second});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("second.tif"));
    check(onMain([] { return ImageDocumentList::shared().documents().size(); }) == 2, QStringLiteral("two image documents"));

    // Each image gets a ROI and its time-course plot.
    for (const QString& title : {QStringLiteral("first.tif"), QStringLiteral("second.tif")}) {
        clickImageWindow(title);
        chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
        waitFor(QStringLiteral("the plot of ") + title, [title] {
            for (const auto& d : ImageDocumentList::shared().documents())
                if (d->roiList.count() == 1 && windows(QStringLiteral("raw1")).size() >= 1)
                    return true;
            return false;
        });
    }
    waitFor(QStringLiteral("two plots"), [] { return windows(QStringLiteral("raw1")).size() == 2; });

    // The front image closed while the other image window stands behind it.
    clickImageWindow(QStringLiteral("second.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("one document left"), [] { return ImageDocumentList::shared().documents().size() == 1; });
    waitFor(QStringLiteral("its plot gone"), [] { return windows(QStringLiteral("raw1")).size() == 1; });
    check(onMain([] { return window(QStringLiteral("first.tif")) != nullptr; }), QStringLiteral("the first image stays open"));

    // The quit takes the documents first: the plot in front goes with its image, and the image
    // window it leaves in front must not take the image on its way out.
    bringToFront(QStringLiteral("raw1"));
    quit();
}
