// The file plot's "Export to Igor" without the image, its layout named by a data ID that holds a
// double quote and a backslash: a native file of two packets of one grey level each, one ROI,
// the side panel's "File plot" button, then the export with the dialog's image switch turned
// off. The Igor Text's Layout command carries the name escaped (it ended the name at the quote
// before), and numpy reads each packet's level back from the ROI's wave.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "tests/support/itxNumpy.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <string>

using namespace journey;

namespace qvj_journeysFilePlotIgorLayoutName {

namespace filePlotIgorLayoutNameJourney {

// The number of points of the file plot of the image `title`; -1 without the plot.
int64_t filePlotPoints(const QString& title)
{
    return onMain([title]() -> int64_t {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->windowTitle == title)
                for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(doc.get()))
                    if (p->plot() && p->plot()->kind == SeqFilePlot::kKind)
                        return p->plot()->pointCount();
        return -1;
    });
}

} // namespace filePlotIgorLayoutNameJourney

JOURNEY(file_plot_igor_export_escapes_the_layout_name)
{
    using namespace filePlotIgorLayoutNameJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // Two packets of 64 x 48 pixels, 60 s apart, every pixel 40 in the first and 90 in the second.
    const QString path = folder() + QStringLiteral("/quoteseries.dts");
    const uint8_t levels[2] = {40, 90};
    const statusT written = onMain([&] {
        for (int k = 0; k < 2; ++k) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 64, 48, 1, 1, 1, nullptr, nullptr, 0))
                return s;
            seq.recordTimeSec = 1700000000u + 60u * uint32_t(k);
            if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, 0, 0)))
                std::fill(px, px + 64 * 48, levels[k]);
            seq.setDataID(k == 0 ? "a\"b\\cd0001" : "a\"b\\cd0002", false);
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("a\"b\\cd0001"));
    journeySteps::drawFirstRoi(title, QPoint(4, 8), QPoint(20, 30));

    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the side panel offers the file plot"), [title] { return button(title, QStringLiteral("File plot")) != nullptr; });
    click(title, QStringLiteral("File plot"));
    const QString plot = QStringLiteral("re:filePlot$");
    waitWindow(plot);
    waitFor(QStringLiteral("the file plot holds the two packets"), [title] { return filePlotPoints(title) == 2; });

    step(QStringLiteral("the file plot's Export to Igor, the image switch turned off"));
    bringToFront(plot);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("to Igor/E")});
    const QString igorDialog = QStringLiteral("Export to Igor");
    waitWindow(igorDialog);
    click(igorDialog, 10);
    click(igorDialog, 1);
    waitWindowGone(igorDialog);
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    waitFor(QStringLiteral("the Igor Text file written"),
            [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = igor + QLatin1Char('/') + QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst();
    const ItxByNumpy sent = readItxWithNumpy(itx);
    check(sent.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(sent.error));

    // The layout is named by the data ID's ten characters, its quote and backslash escaped.
    const std::string layout = "Layout /C=1 as \"a\\\"b\\\\cd0001\"";
    const bool named = std::find(sent.commands.begin(), sent.commands.end(), layout) != sent.commands.end();
    std::string commands;
    for (const std::string& c : sent.commands)
        commands += c + " | ";
    check(named, QStringLiteral("the layout command with the escaped name among: ") + QString::fromStdString(commands));

    const auto it = sent.waves.find("quoteseries_filPlt_raw1_0");
    check(it != sent.waves.end() && it->second.size() == 2, QStringLiteral("the ROI's wave of two points is sent"));
    check(it->second[0] == 40 && it->second[1] == 90,
          QStringLiteral("the ROI's levels %1 and %2, the packets' 40 and 90").arg(it->second[0]).arg(it->second[1]));
    quit();
}

} // namespace qvj_journeysFilePlotIgorLayoutName
