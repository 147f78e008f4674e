// Stand-ins for the view, the drawing target and the Igor bridge, so that the
// graph model can be driven and read without a window system.
#pragma once

#include "plot/graph.h"
#include "plot/graphIgorLink.h"
#include "plot/graphPrimitives.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace plottest {

class FakeHost : public graph::GraphHost {
public:
    rectT<double> rect{0, 0, 400, 300};
    vec2<double> mouse{0, 0};
    int trackingUpdates = 0;
    int redraws = 0;
    int infoBoxUpdates = 0;
    std::vector<uint32_t> table;

    rectT<double> bounds() const override;
    vec2<double> mousePos() const override { return mouse; }
    void updateTrackingAreas() override { ++trackingUpdates; }
    void setNeedsDisplay() override { ++redraws; }
    void updateTextInfoBox() override { ++infoBoxUpdates; }
    const std::vector<uint32_t>* colorTable() const override { return table.empty() ? nullptr : &table; }
};

class FakePlacard : public graph::PlacardT {
public:
    QString text;
    vec2<double> pos{-1, -1};
    bool hidden = false;
    double charWidth = 6;
    vec2<double> sizeWithText(const QString& t, bool) override;
    void setText(const QString& t, const vec2<double>& p, bool) override;
    void hide() override { hidden = true; }
};

// Records what is drawn.
class RecordingCanvas : public graph::Canvas {
public:
    struct Op {
        enum Kind { Stroke, Fill, Text, Clip, Bitmap } kind;
        graph::Color color;
        graph::Path path;
        QString text;
        vec2<double> at{0, 0};
        rectT<double> rect;
    };
    bool screen = false;
    graph::Color current;
    std::vector<Op> ops;
    int saves = 0, restores = 0;
    std::vector<unsigned char> lastBitmap;
    bool lastFlip = false;

    bool drawsToScreen() const override { return screen; }
    void save() override { ++saves; }
    void restore() override { ++restores; }
    void clipRect(const rectT<double>& r) override;
    void setColor(const graph::Color& c) override { current = c; }
    void stroke(const graph::Path& p) override;
    void fill(const graph::Path& p) override;
    void drawText(const QString& t, const vec2<double>& pt, const graph::TextAttributes& a) override;
    void translate(double, double) override {}
    void rotate(double) override {}
    void setAntialias(bool) override {}
    void setBlend(Blend) override {}
    void drawBitmap(const rectT<double>& dest, int w, int h, int, int64_t rowBytes, const unsigned char* bytes,
                    const std::vector<uint32_t>*, bool flip) override;
    std::vector<QString> texts() const;
};

// Records every Igor command and wave; answers 0 unless told to fail.
class RecordingIgor : public graph::IgorLink {
public:
    QStringList commands;
    std::vector<graph::IgorWave> waves;
    std::vector<std::vector<double>> waveValues;
    int activations = 0;
    int failWaveNumber = -1; // the n-th wave load (from 0) fails with 266
    int failCommandContaining = 0;
    QString failCommandText;

    RecordingIgor();
    ~RecordingIgor() override;

    int64_t doScript(const QString& c) override;
    int64_t loadWave(const graph::IgorWave& w, const void* data, bool) override;
    void activate() override { ++activations; }
    QDateTime now() const override;
    const graph::IgorWave* wave(const QString& name) const;
};

// Canvas scope plus a host-bound graph for drawing tests.
inline arrayT<double> view(std::vector<double>& v) { return arrayT<double>(v.data(), int64_t(v.size())); }
inline arrayT<int> viewi(std::vector<int>& v) { return arrayT<int>(v.data(), int64_t(v.size())); }

} // namespace plottest
