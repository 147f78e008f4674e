// The file plot's close box: the plot of a native file of two packets (pixels 40, then 100) made
// with the side panel's "File plot" button is closed by its close box and emptied; the button
// collects the packets anew and the window opens again with the packets' values.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"

using namespace journey;

namespace qvj_journeysFilePlotCloseBox {

namespace filePlotCloseBoxJourney {

// The file plot's window object of the image `title` shows (open or not); null without one.
SeqPlotWindowT* filePlotWindow(const QString& title)
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->windowTitle == title)
            for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(doc.get()))
                if (p->plot() && p->plot()->kind == SeqFilePlot::kKind)
                    return p;
    return nullptr;
}

// The file plot's values of its first ROI, one a packet, as text.
QString filePlotValues(const QString& title)
{
    return onMain([title] {
        SeqPlotWindowT* p = filePlotWindow(title);
        QStringList out;
        if (p)
            for (int64_t i = 0; i < p->plot()->pointCount(); ++i)
                out << QString::number(double(p->plot()->value(0, i, 0)), 'g', 6);
        return out.join(QLatin1Char(' '));
    });
}

} // namespace filePlotCloseBoxJourney

JOURNEY(file_plot_close_box_closes_and_empties_the_plot)
{
    using namespace filePlotCloseBoxJourney;
    // Two packets of three frames, recorded 60 s apart, every pixel 40 in the first and 100 in
    // the second.
    const QString title = journeySteps::startAndOpenTwoPacketSeries();
    journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));

    const QString plot = journeySteps::showFilePlot(title);
    const QString packets = QStringLiteral("40 100");
    waitFor(QStringLiteral("the file plot holds the two packets"), [&] { return filePlotValues(title) == packets; });

    step(QStringLiteral("the file plot window's close box"));
    post([plot] {
        if (QWidget* w = window(plot))
            w->close();
    });
    waitWindowGone(plot);
    waitFor(QStringLiteral("the file plot's window closed"), [title] {
        SeqPlotWindowT* p = filePlotWindow(title);
        return p && !p->isOpen();
    });
    check(onMain([title] { return filePlotWindow(title)->plot()->pointCount(); }) == 0,
          QStringLiteral("the file plot is emptied"));

    journeySteps::bringImageWindowToFront(title);
    click(title, QStringLiteral("File plot"));
    waitWindow(plot);
    waitFor(QStringLiteral("the file plot holds the two packets again"), [&] { return filePlotValues(title) == packets; });
    step(QStringLiteral("the file plot's values again: %1").arg(filePlotValues(title)));
    quit();
}

} // namespace qvj_journeysFilePlotCloseBox
