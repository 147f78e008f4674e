// With "Save back parameters" on (as offered), the tracing of a native image's tracer window
// goes into the image's parameter file when the image window is closed, though nothing else of
// the image changed: opened again, the image's record of the frame and channel holds the view
// settings the tracer window had ("Actual Pixels": zoom 1).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/data/PacketLocation.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageQvNeuron.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysTracerSavedBack {

JOURNEY(closing_a_native_image_writes_its_tracing_back)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/stack.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        return journeySteps::appendSquareStack(seq, path);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    journeySteps::openAndBringToFront(path, QStringLiteral("stack.dts"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString tracer = QStringLiteral("stack.dts fr1 ch1 - QvNeuron");
    waitWindow(tracer);
    bringToFront(tracer);
    journeySteps::waitForTracerJob();
    chooseMenu({QStringLiteral("View"), QStringLiteral("Actual Pixels")});
    waitFor(QStringLiteral("the tracer at actual pixels"), [] {
        tagMainWindow* r = mainWindowRecord();
        return r && r->workspace && workspaceViewZoom(r->workspace, 0, 0) == 1.0f && programIdle();
    });

    journeySteps::bringImageWindowToFront(QStringLiteral("stack.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("stack.dts"));
    waitWindowGone(tracer);
    // The file as the next opening reads it.
    struct Stored {
        statusT opened = -1;
        bool record = false;
        statusT settings = -1;
        double zoom = 0;
    };
    const auto stored = [path] {
        return onMain([path] {
            Stored s;
            SeqImageOffline back(1);
            PacketLocation at(QUrl::fromLocalFile(path), 0);
            s.opened = back.open(&at, false);
            if (const SeqImageQvNeuron::QvNeuronT* r = back.findTracerRecord(0, 0)) {
                s.record = true;
                TracerViewSettings v;
                s.settings = readTracerViewSettings(r->settingsBlock.data(), size_t(r->settingsBlock.count()), &v);
                s.zoom = v.zoom;
            }
            return s;
        });
    };
    waitFor(QStringLiteral("the tracing in the image's parameter file"), [stored] {
        const Stored s = stored();
        return s.opened == 0 && s.record && s.settings == 0 && programIdle();
    });
    const Stored s = stored();
    check(s.zoom == 1.0, QStringLiteral("the stored zoom of the tracer's view: %1").arg(s.zoom));
    quit();
}

} // namespace qvj_journeysTracerSavedBack
