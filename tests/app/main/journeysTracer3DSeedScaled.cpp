// The tracer's 3-D viewer on a screen scaled by two, as a HiDPI desktop shows it: the Seed mode
// chosen from the viewer's menu and the middle of the view clicked, where the bright block in the
// middle of the volume is drawn. The seed lands in the block's column of voxels.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"

#include <QWidget>

#include <cstdlib>
#include <optional>

using namespace journey;

namespace qvj_journeysTracer3DSeedScaled {

namespace tracer3dSeedScaledJourney {

const QString kSeedScaledTiffOptions = QStringLiteral("TIFF read options");
const QString kSeedScaledTracer = QStringLiteral("block.tif fr1 ch1 - QvNeuron");

// The seed of the workspace the viewer shows, none without one.
std::optional<NsPoint3s> seedScaledSeed()
{
    return onMain([]() -> std::optional<NsPoint3s> {
        QvNeuronOpenGLView* v = journeySteps::tracerThreeDView();
        const void* shown = v && v->controller ? v->controller->workspace() : nullptr;
        const auto* ws = static_cast<const _WorkspaceResource*>(shown);
        if (!ws)
            return std::nullopt;
        NsPoint3s s;
        workspaceSeed(ws, &s);
        return s;
    });
}

} // namespace tracer3dSeedScaledJourney

using namespace tracer3dSeedScaledJourney;

// needs: xvfb
JOURNEY(tracer3d_seed_clicked_on_a_scaled_screen_lands_under_the_pointer)
{
    // Two device pixels per window pixel for the whole run, read when the program starts.
    setenv("QT_SCALE_FACTOR", "2", 1);
    const QString path = journeySteps::writeBlockStack();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(kSeedScaledTiffOptions);
    click(kSeedScaledTiffOptions, 1);
    waitWindow(QStringLiteral("block.tif"));
    bringToFront(QStringLiteral("block.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    waitWindow(kSeedScaledTracer);
    bringToFront(kSeedScaledTracer);

    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return journeySteps::tracerThreeDView() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();
    const double ratio = onMain([] {
        QvNeuronOpenGLView* v = journeySteps::tracerThreeDView();
        return v ? v->devicePixelRatioF() : 0.0;
    });
    step(QStringLiteral("device pixels per window pixel: %1").arg(ratio));
    check(ratio == 2.0, QStringLiteral("the screen is scaled by two"));
    const QSize size = onMain([] {
        QvNeuronOpenGLView* v = journeySteps::tracerThreeDView();
        return v ? v->size() : QSize();
    });
    step(QStringLiteral("3-D view %1 x %2").arg(size.width()).arg(size.height()));
    check(size.width() > 100 && size.height() > 100, QStringLiteral("the 3-D view has a size"));
    const std::optional<NsPoint3s> before = seedScaledSeed();
    check(before.has_value(), QStringLiteral("the viewer shows a workspace"));
    step(QStringLiteral("seed before: %1, %2, %3").arg(before->x).arg(before->y).arg(before->z));

    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    auto view = [] { return static_cast<QWidget*>(journeySteps::tracerThreeDView()); };
    clickAt(view, QPoint(size.width() / 2, size.height() / 2));
    waitFor(QStringLiteral("the seed moved by the click"), [before] {
        const std::optional<NsPoint3s> s = seedScaledSeed();
        return s && (s->x != before->x || s->y != before->y || s->z != before->z);
    });
    journeySteps::waitForTracerJob();
    const std::optional<NsPoint3s> seed = seedScaledSeed();
    check(seed.has_value(), QStringLiteral("the seed is read"));
    step(QStringLiteral("seed after the click: %1, %2, %3").arg(seed->x).arg(seed->y).arg(seed->z));
    check(std::abs(seed->x - 48) <= 8 && std::abs(seed->y - 48) <= 8,
          QStringLiteral("the seed lies in the block's column, under the pointer"));
    check(seed->z >= 0 && seed->z <= 15, QStringLiteral("the seed lies in the volume"));
    quit();
}

} // namespace qvj_journeysTracer3DSeedScaled
