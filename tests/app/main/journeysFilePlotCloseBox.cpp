// The file plot's close box: the plot of a native file of two packets (pixels 40, then 100) made
// with the side panel's "File plot" button is closed by its close box and emptied; the button
// collects the packets anew and the window opens again with the packets' values.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QUrl>

#include <cstring>

using namespace journey;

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
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // Two packets of three frames, recorded 60 s apart, every pixel 40 in the first and 100 in
    // the second.
    const QString path = folder() + QStringLiteral("/series.dts");
    const statusT written = onMain([&] {
        for (int k = 0; k < 2; ++k) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 64, 48, 1, 3, 1, nullptr, nullptr, 0))
                return s;
            seq.timeStamps = {0, 500, 1000};
            seq.stored.intervalUnit = 500;
            seq.recordTimeSec = 1700000000u + 60u * uint32_t(k);
            for (int64_t f = 0; f < 3; ++f)
                if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0)))
                    std::memset(px, 40 + 60 * k, 64 * 48);
            seq.setDataID(k == 0 ? "ser0000001" : "ser0000002", false);
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    QString title;
    waitFor(QStringLiteral("the image's window"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("ser0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return true;
            }
        return false;
    });
    journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));

    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the side panel offers the file plot"), [title] { return button(title, QStringLiteral("File plot")) != nullptr; });
    click(title, QStringLiteral("File plot"));
    const QString plot = QStringLiteral("re:filePlot$");
    waitWindow(plot);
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
