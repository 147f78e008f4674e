#pragma once
// The main of the tracer's drawing benchmarks (a QGuiApplication around Google Benchmark) and
// their common peer.
#include <benchmark/benchmark.h>

#include "tests/support/benchRatio.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cmath>
#include <string>

inline int runGuiBenchmarks(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The peer of the tracer's painting benchmarks: the shown part of an 8-bit image (a 1024 x 768
// view at `zoom`, from pixel 600, 600 on), wrapped without a copy and drawn as the fastest
// Indexed8 blit does.
inline void blitIndexed8View(QImage& target, const QImage& blit, float zoom)
{
    QPainter p(&target);
    const QRect src(600, 600, int(std::ceil(1024 / zoom)), int(std::ceil(768 / zoom)));
    QImage shown(blit.constScanLine(src.y()) + src.x(), src.width(), src.height(), blit.bytesPerLine(),
                 QImage::Format_Indexed8);
    shown.setColorTable(blit.colorTable());
    p.drawImage(QRect(0, 0, int(float(src.width()) * zoom), int(float(src.height()) * zoom)), shown);
}

// The ratio of the two timings and both frame rates.
inline void setFrameRateCounters(benchmark::State& state, double oursS, double peerS, const char* peerName)
{
    setRatioCounters(state, oursS, peerS, state.iterations(), std::string(peerName) + "_ms");
    if (oursS > 0 && peerS > 0) {
        state.counters["ours_fps"] = double(state.iterations()) / oursS;
        state.counters[std::string(peerName) + "_fps"] = double(state.iterations()) / peerS;
    }
}
