// The 3-D views' stored records: the 232-byte record of the OpenGL view (with images, on the
// pasteboard, in the preferences), its camera and surface-analysis fields, and the shining-dot
// view's parameter archive.

#include "fuzz/harnesses/qvFuzz.h"

#include "sequence/core/SeqImageOffline.h"
#include "view3d/BioImage3D.h"
#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/shiningDotParameters.h"
#include "view3d/view3dGeometry.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// The first byte picks the record: bit 0 clear the 232-byte record (bit 1 set: not in this
// machine's byte order), applied to a view and written again; bit 0 set the shining-dot archive,
// applied, its eye moved by its own fields and archived again. The rest is the record.
int qvFuzzView3DRecord(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    if (data[0] & 1) {
        shiningdot::ShiningDotParameters p;
        bool frameGiven = false;
        if (!p.unarchive(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), &frameGiven))
            return 256;
        p.eyeXYZChanged();
        p.eyeDChanged();
        volatile qsizetype keep = p.archive().size();
        (void)keep;
        return 0;
    }
    if (size - 1 < view3d::kRecordSize)
        return 260;
    view3d::Record record{};
    std::memcpy(record.data(), data + 1, view3d::kRecordSize);
    BioImage3D view(nullptr);
    const statusT st = view.applyRecord(record.data(), (data[0] & 2) == 0);
    view3d::Record again{};
    view.fillRecord(again.data());
    return st;
}

namespace {

// 6 x 6 bytes, 4 frames stamped 0, 10, 20, 30 ms: a square of 100 over 10 in frames 1 and 2,
// the least image a surface analysis runs over.
std::unique_ptr<SeqImageOffline> blobSeries()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(vec2<int>(1, 1), 1, 6, 6, 1, 4, 1,
                                          [](SeqImageOnDisk* im) {
                                              for (int f = 0; f < 4; ++f) {
                                                  auto* a = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                                  for (int i = 0; i < 36; ++i) {
                                                      const int x = i % 6, y = i / 6;
                                                      a[i] = f >= 1 && f <= 2 && x >= 2 && x <= 3 && y >= 2 && y <= 3 ? 100 : 10;
                                                  }
                                              }
                                              return statusT(0);
                                          },
                                          nullptr, 0);
    if (st != 0)
        return nullptr;
    img->timeStamps = {0, 10, 20, 30};
    img->timeUnitMs = 1.0;
    return img;
}

} // namespace

// The camera and surface-analysis fields of the OpenGL window's 232-byte record, read as the
// window reads them (the first byte: bit 0 set, not in this machine's byte order), then used as
// the window uses them: the eye distance and its field, the drag steps, the model-view matrix,
// every parameter field's text and slide rule, and a surface analysis of a small series with
// the record's settings and thresholds.
int qvFuzzView3DCamera(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    if (size - 1 < view3d::kRecordSize)
        return 260;
    view3d::Record record{};
    std::memcpy(record.data(), data + 1, view3d::kRecordSize);
    const bool swap = data[0] & 1;
    view3d::View3DCamera camera;
    camera.read(record.data(), swap);
    view3d::StackSurfaceAnalysisParam param;
    param.read(record.data(), swap);

    BioImage3D base(nullptr);
    base.applyRecord(record.data(), !swap);
    volatile double sink = view3d::eyeDistance(camera);
    QString texts;
    for (int k = 0; k < 3; ++k)
        texts += view3d::magnitudeText(camera.eye[k]) + view3d::magnitudeText(camera.lookAt[k]);
    texts += view3d::rotationText(camera.rotationY) + view3d::rotationText(camera.rotationX);
    for (const double micronsPerUnit : {1.0, 0.25}) {
        const view3d::Mat4 m = view3d::sceneModelView(camera.eye, camera.lookAt, micronsPerUnit, camera.rotationY,
                                                      camera.rotationX);
        sink = sink + m[0] + m[15];
        for (const int tag : {5, 6, 7, 12, 13, 14, 17, 18, 21, 200, 201}) {
            view3d::PanelSlideRule rule;
            const double current = tag == 21 ? view3d::eyeDistance(camera)
                                   : tag == 17 ? camera.rotationY
                                   : tag == 18 ? camera.rotationX
                                   : tag >= 200 ? base.thresholds[tag - 200]
                                   : tag >= 12 ? camera.lookAt[tag - 12]
                                               : camera.eye[tag - 5];
            if (view3d::panelSlideRule(tag, current, micronsPerUnit, 1, &rule))
                texts += QString::fromLatin1(rule.format);
        }
        view3d::View3DCamera dragged = camera;
        view3d::dragStep(&dragged, micronsPerUnit, vec2<double>(0, 0), vec2<double>(3, -4), false);
        view3d::dragStep(&dragged, micronsPerUnit, vec2<double>(0, 0), vec2<double>(3, -4), true);
        view3d::setEyeDistance(&dragged, view3d::eyeDistance(dragged) * 0.5);
        sink = sink + dragged.eye[2];
    }
    (void)sink;

    static const std::unique_ptr<SeqImageOffline> series = blobSeries();
    if (series) {
        view3d::StackSurfaceSettings settings;
        settings.particleTableOn = param.reportTable;
        settings.simple = param.simpleMethod;
        settings.sdMode = param.backgroundMode;
        settings.timeWindowOn = param.timeWindowLineRegression;
        settings.windowFrames = param.timeWindowFrames;
        settings.sdFactor = param.sdFactor;
        settings.showResult = param.showResultStack;
        settings.showRaw = param.showRawStack;
        settings.showSdStack = param.showSdStack;
        view3d::StackSurfaceViewState state;
        for (const double t : base.thresholds)
            state.thresholds.push_back(std::isfinite(t) ? t : 0.0);
        state.limitParticles = base.limitParticles;
        state.maxParticles = base.maxParticles;
        state.minParticleSize = base.minParticlePixels;
        state.fitPlaneOn = base.fitPlane;
        state.region = base.region;
        state.step[0] = base.step[0];
        state.step[1] = base.step[1];
        state.log = [](const QString&, bool) {};
        state.report = [](const QString&) {};
        const std::vector<view3d::StackSurfaceChannelResult> results =
            view3d::analyzeStackSurfaces(series.get(), settings, state);
        volatile size_t kept = results.size();
        (void)kept;
    }
    view3d::Record again{};
    camera.write(again.data());
    param.write(again.data());
    return 0;
}
