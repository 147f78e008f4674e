// A native image whose parameter file (as another copy of the program or a damaged disk may leave
// it) keeps a tracer record of frame 1, channel 1 with a window place of no width: QvNeuron ›
// show opens its tracer window at the size the tracer window of the same image without a
// parameter file opens at, not at the stored place's height and its smallest width.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "ephys/data/ElOp.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageQvNeuron.h"

#include <QDir>
#include <QUrl>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTracerPlaceWithoutWidth {

namespace {

// The z stack of bright squares (appendSquareStack) written as `name`; with `badPlace`, its
// parameter file keeps a tracer record whose window place has no width.
statusT writeStack(const QString& name, bool badPlace)
{
    const QString path = folder() + QLatin1Char('/') + name;
    return onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = journeySteps::appendSquareStack(seq, path))
            return s;
        if (!badPlace)
            return statusT(0);
        SeqImageQvNeuron::QvNeuronT* record = seq.tracerRecords.addNew();
        if (!record)
            return statusT(kErrNoMemory);
        record->windowFrame = {600, 500, 0, 120};
        const QString params = QDir(folder()).filePath(ElOp::paramFileNameFor(name, "stk0000001", true));
        return writeImageParamFile(seq, fileT(QUrl::fromLocalFile(params)));
    });
}

// The image's tracer window shown through its option menu; the window's size.
QSize tracerWindowSizeOf(const QString& image)
{
    journeySteps::openAndBringToFront(folder() + QLatin1Char('/') + image, image);
    const QString tracer = journeySteps::showInTheTracer(image);
    const QSize size = onMain([tracer] {
        QWidget* w = window(tracer);
        return w ? w->size() : QSize();
    });
    step(QStringLiteral("the tracer window of %1 is %2 x %3").arg(image).arg(size.width()).arg(size.height()));
    return size;
}

} // namespace

JOURNEY(tracer_window_place_without_a_width_is_not_put_back)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    check(writeStack(QStringLiteral("plain.dts"), false) == 0, QStringLiteral("the image without a parameter file written"));
    check(writeStack(QStringLiteral("stack.dts"), true) == 0, QStringLiteral("the image and its parameter file written"));
    const QSize opened = tracerWindowSizeOf(QStringLiteral("plain.dts"));
    check(opened.width() > 0 && opened.height() > 0, QStringLiteral("the plain image's tracer window has a size"));
    const QSize shown = tracerWindowSizeOf(QStringLiteral("stack.dts"));
    const QString record = onMain([] {
        auto* image = dynamic_cast<SeqImageQvNeuron*>(journeySteps::imageTitled(QStringLiteral("stack.dts")));
        const SeqImageQvNeuron::QvNeuronT* r = image ? image->findTracerRecord(0, 0) : nullptr;
        return r ? QStringLiteral("%1 %2 %3").arg(r->windowFrame.x).arg(r->windowFrame.y).arg(r->windowFrame.width)
                 : QStringLiteral("no record");
    });
    check(record == QStringLiteral("600 500 0"), QStringLiteral("the image holds the record's place without a width: ") + record);
    check(shown == opened, QStringLiteral("the tracer window opens at the size of the plain image's"));
    quit();
}

} // namespace qvj_journeysTracerPlaceWithoutWidth
