// Stand-ins for the view, the drawing target and the Igor bridge, so that the
// graph model can be driven and read without a window system.
#pragma once

#include "graph.h"
#include "graphIgorLink.h"
#include "graphPrimitives.h"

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

    rectT<double> bounds() const override { return rect; }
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
    vec2<double> sizeWithText(const QString& t, bool) override { return {charWidth * t.size(), 12}; }
    void setText(const QString& t, const vec2<double>& p, bool) override
    {
        text = t;
        pos = p;
        hidden = false;
    }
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
    void clipRect(const rectT<double>& r) override { ops.push_back({Op::Clip, current, {}, {}, {0, 0}, r}); }
    void setColor(const graph::Color& c) override { current = c; }
    void stroke(const graph::Path& p) override { ops.push_back({Op::Stroke, current, p, {}, {0, 0}, {}}); }
    void fill(const graph::Path& p) override { ops.push_back({Op::Fill, current, p, {}, {0, 0}, {}}); }
    void drawText(const QString& t, const vec2<double>& pt, const graph::TextAttributes& a) override
    {
        ops.push_back({Op::Text, a.color ? *a.color : graph::Color{}, {}, t, pt, {}});
    }
    void translate(double, double) override {}
    void rotate(double) override {}
    void setAntialias(bool) override {}
    void setBlend(Blend) override {}
    void drawBitmap(const rectT<double>& dest, int w, int h, int, int64_t rowBytes, const unsigned char* bytes,
                    const std::vector<uint32_t>*, bool flip) override
    {
        ops.push_back({Op::Bitmap, current, {}, {}, {0, 0}, dest});
        lastBitmap.assign(bytes, bytes + rowBytes * h);
        lastFlip = flip;
        (void)w;
    }
    std::vector<QString> texts() const
    {
        std::vector<QString> out;
        for (const Op& o : ops)
            if (o.kind == Op::Text)
                out.push_back(o.text);
        return out;
    }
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

    RecordingIgor() { graph::setIgorLink(this); }
    ~RecordingIgor() override { graph::setIgorLink(nullptr); }

    int64_t doScript(const QString& c) override
    {
        commands << c;
        if (!failCommandText.isEmpty() && c.contains(failCommandText))
            return 266;
        return 0;
    }
    int64_t loadWave(const graph::IgorWave& w, const void* data, bool) override
    {
        const int n = int(waves.size());
        waves.push_back(w);
        std::vector<double> vals;
        for (int64_t i = 0; i < w.points && data; ++i) {
            switch (w.type) {
            case graph::kIgorFloat64:
                vals.push_back(static_cast<const double*>(data)[i]);
                break;
            case graph::kIgorInt32:
                vals.push_back(static_cast<const int*>(data)[i]);
                break;
            case graph::kIgorInt8:
                vals.push_back(static_cast<const unsigned char*>(data)[i]);
                break;
            default:
                break;
            }
        }
        waveValues.push_back(vals);
        return n == failWaveNumber ? 266 : 0;
    }
    void activate() override { ++activations; }
    QDateTime now() const override { return QDateTime(QDate(2024, 9, 5), QTime(13, 4, 5, 678)); }
    const graph::IgorWave* wave(const QString& name) const
    {
        for (const auto& w : waves)
            if (w.name == name)
                return &w;
        return nullptr;
    }
};

// Canvas scope plus a host-bound graph for drawing tests.
inline arrayT<double> view(std::vector<double>& v) { return arrayT<double>(v.data(), int64_t(v.size())); }
inline arrayT<int> viewi(std::vector<int>& v) { return arrayT<int>(v.data(), int64_t(v.size())); }

} // namespace plottest
