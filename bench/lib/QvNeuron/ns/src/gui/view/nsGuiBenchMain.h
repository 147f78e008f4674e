#pragma once
// The main of the tracer's drawing benchmarks: a QGuiApplication around Google Benchmark.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

inline int runGuiBenchmarks(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
