// The file plot's "Export to Igor" without the image, its layout named by a data ID that holds a
// double quote and a backslash: a native file of two packets of one grey level each, one ROI,
// the side panel's "File plot" button, then the export with the dialog's image switch turned
// off. The Igor Text's Layout command carries the name escaped (it ended the name at the quote
// before), and numpy reads each packet's level back from the ROI's wave.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "tests/support/itxNumpy.h"

#include <QDir>

#include <algorithm>
#include <cstdint>
#include <string>

using namespace journey;

namespace qvj_journeysFilePlotIgorLayoutName {

namespace filePlotIgorLayoutNameJourney {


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
    journeySteps::writeTwoPacketSeries(path, QStringLiteral("a\"b\\cd0001"), QStringLiteral("a\"b\\cd0002"),
                                       [&levels](int k, int, int) { return levels[k]; });
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("a\"b\\cd0001"));
    journeySteps::drawFirstRoi(title, QPoint(4, 8), QPoint(20, 30));

    const QString plot = journeySteps::showFilePlot(title);
    waitFor(QStringLiteral("the file plot holds the two packets"), [title] { return journeySteps::filePlotPoints(title) == 2; });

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
