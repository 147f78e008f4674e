// The file plot of a native file of two two-channel packets, ratios shown in percent in the
// image's ratio settings (F/F0): the side panel's "File plot" button draws the packets' ratios
// (200 % and 300 %) on a value axis that says "%". The axis named no unit, so the percentages
// read as ratios of 200 and 300.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QUrl>

#include <cmath>
#include <cstring>
#include <utility>

using namespace journey;

namespace qvj_journeysFilePlotPercentUnit {

namespace filePlotPercentJourney {

// Two packets of 64 x 48 pixels and two channels, 60 s apart: the first channel 80 and then 120,
// the second 40 in both.
void writeTwoChannelPackets(const QString& path)
{
    const statusT written = onMain([&] {
        for (int k = 0; k < 2; ++k) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 64, 48, 2, 1, 1, nullptr, nullptr, 0))
                return s;
            seq.recordTimeSec = 1700000000u + 60u * uint32_t(k);
            for (int c = 0; c < 2; ++c)
                if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, c, 0)))
                    std::memset(px, c == 0 ? 80 + 40 * k : 40, 64 * 48);
            seq.setDataID(k == 0 ? "pct0000001" : "pct0000002", false);
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
}

// The value range of the file plot of the image window `title`; (0, 0) without one.
std::pair<double, double> filePlotValues(const QString& title)
{
    return onMain([title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->windowTitle == title)
                for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(doc.get()))
                    if (p->plot() && p->plot()->kind == SeqFilePlot::kKind)
                        return p->plot()->yDataExtent();
        return std::pair<double, double>{0, 0};
    });
}

} // namespace filePlotPercentJourney

JOURNEY(file_plot_names_percent_at_its_value_axis)
{
    using namespace filePlotPercentJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/percent-series.dts");
    writeTwoChannelPackets(path);
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("pct0000001"));
    journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));

    // F/F0 in percent, as the ratio settings offer them; the file plot divides each packet's
    // first channel by its second.
    journeySteps::checkInTheRatioSettings(title, {27, 36});
    waitFor(QStringLiteral("the image shows F/F0 in percent"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->ratio.ratioMode == 1 && im->ratio.logOrPercent == 2;
    });

    const QString plot = journeySteps::showFilePlot(title);
    waitFor(QStringLiteral("the file plot holds the two packets"), [title] { return journeySteps::filePlotPoints(title) == 2; });
    const std::pair<double, double> values = filePlotValues(title);
    step(QStringLiteral("the file plot's values: %1 to %2").arg(values.first).arg(values.second));
    check(std::abs(values.first - 200) < 1e-3 && std::abs(values.second - 300) < 1e-3,
          QStringLiteral("the ratios 80 / 40 and 120 / 40 in percent"));

    const auto graph = journeySteps::plotGraphInFront(plot);
    QString unit;
    waitFor(QStringLiteral("the file plot's value axis naming its unit"), [graph, &unit] {
        auto* view = qobject_cast<GraphViewNS*>(graph());
        graph::Axis* y = view && view->graph() ? view->graph()->firstYAxis() : nullptr;
        unit = y ? y->unit.text : QString();
        return !unit.isEmpty();
    });
    step(QStringLiteral("the value axis's unit: ") + unit);
    check(unit == QStringLiteral("%"), QStringLiteral("the axis says the ratios are in percent"));
    quit();
}

} // namespace qvj_journeysFilePlotPercentUnit
