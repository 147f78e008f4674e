// The tracer's XY slice viewer stepped with its keys (View › XY Slice Viewer, then End, Page
// Down, Page Up and Home): each key moves to the slice it names within the stack's slices and
// stops at their ends, the slice shown is that plane of the stack, the status bar names it, and
// with the viewer off the keys do nothing and the status field is empty.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QString>
#include <QStringList>

#include <cstdint>

using namespace journey;

namespace qvj_journeysTracerSliceViewerKeys {

namespace sliceKeysJourney {

constexpr int kSlices = 12;

// Plane z of the stack holds 10 z + 5 everywhere (8-bit, 40 x 32), written by tifffile as a z
// stack, so the plane a slice shows tells its index by its value.
QString writeGradedStack()
{
    const QString path = folder() + QStringLiteral("/graded.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.empty((12, 32, 40), numpy.uint8)\n"
                          "for z in range(12):\n"
                          "    d[z] = 10 * z + 5\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

struct SliceState {
    bool viewer = false;
    long long index = -1;
    int value = -1;   // the first pixel of the slice image, -1 without one
    QString field;    // status-bar field 2
};

// Read on the main thread, as waitFor asks its condition.
SliceState sliceStateOnMain()
{
    SliceState s;
    s.viewer = workspaceOptions().sliceViewer.load();
    s.index = (long long)workspaceOptions().currentSlice.load();
    tagMainWindow* r = mainWindowRecord();
    if (r && r->workspace) {
        const NsImage* slice = workspaceSlice(r->workspace);
        if (slice && ns_image_pixels(slice))
            s.value = *static_cast<const uint8_t*>(ns_image_pixels(slice));
    }
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
            if (QvNeuronDisplayWindow* c = t->displayController()) {
                const QStringList fields = c->statusBarText();
                s.field = fields.size() > 2 ? fields[2] : QString();
            }
    return s;
}

// Waits until the viewer shows slice `index` (0-based): its plane's value in the slice image
// and "XY Slice = index + 1" in the status bar.
void waitForSliceShown(long long index)
{
    const QString text = QStringLiteral("XY Slice = %1").arg(index + 1);
    waitFor(QStringLiteral("slice %1 shown").arg(index), [index, text] {
        const SliceState s = sliceStateOnMain();
        return s.viewer && s.index == index && s.value == int(10 * index + 5) && s.field == text;
    });
    step(QStringLiteral("slice %1 shown").arg(index));
}

} // namespace sliceKeysJourney

using namespace sliceKeysJourney;

JOURNEY(tracer_slice_viewer_keys_step_within_the_slices_and_stop_at_their_ends)
{
    const QString tracer = journeySteps::openStackInTheTracer(writeGradedStack());

    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Slice Viewer")});
    waitFor(QStringLiteral("the slice viewer on"), [] { return onMain([] { return sliceStateOnMain().viewer; }); });
    const long long first = onMain([] { return sliceStateOnMain().index; });
    check(first >= 0 && first < kSlices, QStringLiteral("the viewer opens on a slice of the stack"));
    waitForSliceShown(first);

    // End goes to the last slice; Page Down there does nothing, which the Page Up after it shows
    // (the keys are taken in order: one slice back from the last).
    key(tracer, Qt::Key_End);
    waitForSliceShown(kSlices - 1);
    key(tracer, Qt::Key_PageDown);
    key(tracer, Qt::Key_PageUp);
    waitForSliceShown(kSlices - 2);

    // Home goes to the first; Page Up there does nothing, so Page Down then shows the second.
    key(tracer, Qt::Key_Home);
    waitForSliceShown(0);
    key(tracer, Qt::Key_PageUp);
    key(tracer, Qt::Key_PageDown);
    waitForSliceShown(1);

    // Off: the slice image goes and the status field is emptied.
    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Slice Viewer")});
    waitFor(QStringLiteral("the slice viewer off, its field empty"), [] {
        const SliceState s = sliceStateOnMain();
        return !s.viewer && s.value < 0 && s.field.isEmpty();
    });
    // The keys do nothing while it is off: turned on again it shows the slice left before.
    key(tracer, Qt::Key_End);
    key(tracer, Qt::Key_PageDown);
    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Slice Viewer")});
    waitForSliceShown(1);
    quit();
}

} // namespace qvj_journeysTracerSliceViewerKeys
