#pragma once
// A tracer around the 3-D view for its tests: a workspace of a given volume, ROI and voxel sizes,
// a point finder that answers from a table, and a record of what the view asked for.

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nspointtools3d.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <cmath>
#include <string>
#include <vector>

class FakeThreeDHost : public NsThreeDHost {
public:
    FakeThreeDHost(int32_t w, int32_t h, int32_t l, float sx, float sy, float sz)
    {
        ns_image_construct(&image);
        image.width = uint64_t(w), image.height = uint64_t(h), image.length = uint64_t(l);
        const NsVector3f size = {sx, sy, sz};
        ns_voxel_info_construct(&info, &size);
        box.c1 = {0, 0, 0, 0};
        box.c2 = {int16_t(w - 1), int16_t(h - 1), int16_t(l - 1), 0};
    }
    ~FakeThreeDHost() override { ns_image_destruct(&image); }

    NsBox3s* roi() override { return &box; }
    const NsImage* volume() override { return &image; }
    const NsVoxelInfo* voxelInfo() override { return &info; }
    uint32_t threeDFlag() override { return flag; }
    void setThreeDFlag(uint32_t f) override { flag = f; }
    void setSeed(const int16_t* v) override { seed = {v[0], v[1], v[2], 0}, ++seeds; }
    int32_t displayViewPlane() override { return plane; }
    bool optionDown() override { return option; }
    bool bandCancelled() override { return cancelled; }
    void setBandCancelled(bool c) override { cancelled = c; }
    void displayRoiReadout() override { ++readouts; }
    void displaySeedReadout() override { ++seedReadouts; }
    void displayRoiCommand(void*) override { ++roiCommands; }
    void displaySpineCommand() override { ++spineCommands; }
    void displayNeuriteCommand(void*) override { ++neuriteCommands; }
    int64_t tracerKeyDown(uint32_t key) override
    {
        keysDown.push_back(key);
        return keyDownResult;
    }
    int64_t tracerKeyUp(uint32_t key) override
    {
        keysUp.push_back(key);
        return 5;
    }
    void mainRedrawThreeD() override { ++redraws3d; }
    void mainRedrawDisplay() override { ++redrawsDisplay; }
    void mainRedrawAll() override { ++redrawsAll; }
    void invalidate(void*) override { ++invalidations; }
    void setCursorId(void*, int32_t id) override { cursors.push_back(id); }
    void setToolCursor(void*, const char* name) override { toolCursors.push_back(name); }
    bool beginTimer(void*, int32_t ms, int32_t id) override
    {
        timerMs = ms, timerId = id, ++timersStarted;
        return timers;
    }
    void killTimer(void*) override { ++timersKilled; }
    int32_t messageBox(void*, const char* text, const char* caption, int32_t type) override
    {
        questions.push_back(std::string(text) + "|" + caption + "|" + std::to_string(type));
        return answer;
    }
    bool runFinderJob(_OpenGLWindow* r) override
    {
        ++finderRuns;
        if (busy)
            return false;
        rays.push_back(r->ray);
        if (finds.empty())
            return true;
        const Find f = finds.front();
        finds.erase(finds.begin());
        if (f.found) {
            r->pickVoxel[0] = f.v[0], r->pickVoxel[1] = f.v[1], r->pickVoxel[2] = f.v[2];
            r->pickFound = 1;
        }
        return true;
    }
    uint32_t sample(const NsPoint3d& p, NsThreeDSample* out) override
    {
        samples.push_back(p);
        if (sampleFails)
            return 49u | (3u << 16);
        out->added = 1, out->radius = 1.5f, out->length = 2.0f, out->volume = 3.0, out->surfaceArea = 4.0;
        out->threshold = 5.0f;
        ++samplerCount;
        return 0;
    }
    uint64_t samplerSize() override { return samplerCount; }
    uint32_t bandSelect(int32_t tool, const int32_t* rect, const NsProjector* view) override
    {
        bands.push_back({tool, rect[0], rect[1], rect[2], rect[3]});
        lastView = *view;
        return 0;
    }
    void createSpine(const NsPoint3d& c, const NsPoint3d* b) override
    {
        spineCentres.push_back(c);
        spineBases.push_back(b != nullptr);
    }
    void tracerPathToModel() override { ++conversions; }
    void log(const char* text) override { logText += text; }
    void mainShowMeasurement() override { ++measurements; }

    struct Find {
        bool found;
        int16_t v[3];
    };
    struct Band {
        int32_t tool, l, t, r, b;
    };

    NsImage image;
    NsVoxelInfo info;
    NsBox3s box;
    uint32_t flag = 0;
    NsPoint3s seed = {0, 0, 0, 0};
    int seedReadouts = 0, roiCommands = 0, spineCommands = 0, neuriteCommands = 0;
    std::vector<uint32_t> keysDown, keysUp;
    int64_t keyDownResult = 0;
    int seeds = 0, readouts = 0, redraws3d = 0, redrawsDisplay = 0, redrawsAll = 0, invalidations = 0;
    int32_t plane = 0;
    bool option = false, cancelled = false, timers = true, busy = false, sampleFails = false;
    int32_t timerMs = 0, timerId = 0, timersStarted = 0, timersKilled = 0, answer = 6;
    std::vector<int32_t> cursors;
    std::vector<std::string> toolCursors, questions;
    std::vector<Find> finds;
    std::vector<NsRay3d> rays;
    std::vector<NsPoint3d> samples, spineCentres;
    std::vector<bool> spineBases;
    std::vector<Band> bands;
    NsProjector lastView{}; // the view of the last band's selection
    uint64_t samplerCount = 0;
    int finderRuns = 0, conversions = 0, measurements = 0;
    std::string logText;
};

// A record made current with `host` installed, and a frame that looks down -z at `centre` from
// `distance` in a width x height window (45 degree perspective, near 1, far 1024).
struct ThreeDScene {
    _OpenGLWindow record;
    ThreeDScene(NsThreeDHost* host, int32_t width, int32_t height, NsPoint3d centre, double distance)
    {
        static int windowTag;
        oglWindowInit(&record, nullptr, nullptr);
        record.window = &windowTag;
        oglWindowResize(&record, width, height);
        oglState() = NsThreeDState{};
        oglState().current = &record;
        oglState().host = host;
        frame(centre, distance);
    }
    ~ThreeDScene() { oglState() = NsThreeDState{}; }
    // The frame's model-view: pull back, camera, then centre the scene.
    void frame(NsPoint3d centre, double distance)
    {
        double back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -distance, 1}, cam[16], tmp[16];
        double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -centre.x, -centre.y, -centre.z, 1};
        ns_gl_camera_matrix(&record.camera, cam);
        ns_matrix44d_mul(tmp, back, cam);
        ns_matrix44d_mul(record.frameModelview, tmp, shift);
        std::copy(record.projection, record.projection + 16, record.frameProjection);
        std::copy(record.viewport, record.viewport + 4, record.frameViewport);
    }
    // The window pixel (top-left origin) a point of the scene is drawn at.
    bool pixelOf(NsPoint3d p, int32_t* x, int32_t* y) const
    {
        double wx, wy, wz;
        if (!ns_project(p.x, p.y, p.z, record.frameModelview, record.frameProjection, record.frameViewport, &wx, &wy,
                        &wz))
            return false;
        *x = int32_t(std::lround(wx));
        *y = int32_t(std::lround(double(record.frameViewport[3]) - 1.0 - wy));
        return true;
    }
};

inline int64_t oglPos(int32_t x, int32_t y) { return int64_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
