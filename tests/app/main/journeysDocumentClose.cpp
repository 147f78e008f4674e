// Image documents going while windows that follow them are open: one of three image windows
// closed through File › Close, and the quit with a time-course plot of another in front. Under
// the sanitizers, neither hands a document on its way out to the side panel or a window.
#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QWidget>

using namespace journey;

namespace qvj_journeysDocumentClose {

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
        for (QWidget* w : windows(title))
            if (auto* ns = qobject_cast<WindowNS*>(w); ns && w->windowType() != Qt::Tool)
                return ns->isKeyWindow();
        return false;
    });
}

} // namespace

JOURNEY(docclose_one_of_three_images_then_quit_with_a_plot_in_front)
{
    const QString first = folder() + QStringLiteral("/first.tif");
    const QString second = folder() + QStringLiteral("/second.tif");
    const QString third = folder() + QStringLiteral("/third.tif");
    writeLapse(first, 3);
    writeLapse(second, 4);
    writeLapse(third, 5);
    start({first});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("first.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({second});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("second.tif"));

    // Each image gets a ROI and its time-course plot.
    int plots = 0;
    for (const QString& title : {QStringLiteral("first.tif"), QStringLiteral("second.tif")}) {
        clickImageWindow(title);
        chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
        ++plots;
        waitFor(QStringLiteral("the plot of ") + title, [plots] { return windows(QStringLiteral("re: raw1 plot$")).size() == plots; });
    }

    // A third image closed through File › Close while its window is in front of the other two.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({third});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("third.tif"));
    check(onMain([] { return ImageDocumentList::shared().documents().size(); }) == 3, QStringLiteral("three image documents"));
    clickImageWindow(QStringLiteral("third.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("two documents left"), [] { return ImageDocumentList::shared().documents().size() == 2; });
    waitWindowGone(QStringLiteral("third.tif"));
    check(onMain([] { return window(QStringLiteral("first.tif")) && window(QStringLiteral("second.tif")); }),
          QStringLiteral("the other two images stay open"));

    // The side panel shows the second image; the first image's plot is clicked to the front.
    clickImageWindow(QStringLiteral("second.tif"));
    step(QStringLiteral("click the plot of the first image"));
    post([] {
        const auto& docs = ImageDocumentList::shared().documents();
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(docs.front().get()))
            if (p->plot() && p->plot()->kind == 1001 && p->window())
                p->window()->makeKeyAndOrderFront();
    });
    waitFor(QStringLiteral("the first image's plot key"), [] {
        const auto& docs = ImageDocumentList::shared().documents();
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(docs.front().get()))
            if (p->plot() && p->plot()->kind == 1001 && p->window())
                return p->window()->isKeyWindow();
        return false;
    });

    // The quit takes the documents, the last opened first: when the first goes, its plot in front
    // closes and leaves its image window in front, which must not take the image on its way out.
    quit();
}

} // namespace qvj_journeysDocumentClose
