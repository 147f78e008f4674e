// "Import SWC..." of a 100,000-vertex tracing into an empty display window and "Save Neurites
// As..." of a 1,000,000-vertex model (SWC, no section columns), against numpy.loadtxt of the
// same two files (and numpy.savetxt of the second one's table); nsSwcFilesPeer.py beside this
// file, run once through /usr/bin/python3, and nsSwcFilesSession.py, kept running beside the
// import to time numpy's parse in turn with it. QT_QPA_PLATFORM=offscreen is enough.
#include <benchmark/benchmark.h>

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "tests/support/benchRatio.h"
#include "tests/support/pythonPeerTimes.h"
#include "tests/support/pythonSession.h"

#include <QApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kImportVertices = 100000;
constexpr int kSaveVertices = 1000000;

// A binary tree of n vertices on a spiral (parent (i - 1) / 2), as a model.
void buildTree(NsModel* m, int n)
{
    std::vector<NsModelVertex*> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[size_t(i)] = ns_model_new_vertex(m);
        const double rad = 500.0 * i / n;
        v[size_t(i)]->position[0] = float(rad * std::cos(0.37 * i));
        v[size_t(i)]->position[1] = float(rad * std::sin(0.37 * i));
        v[size_t(i)]->position[2] = float(i % 17);
        v[size_t(i)]->radius = 0.5f + float(i % 5) * 0.1f;
        v[size_t(i)]->function_type = i == 0 ? 1 : 3;
        if (i > 0)
            ns_model_vertex_add_edge(v[size_t(i)], v[size_t(i - 1) / 2], nullptr, nullptr);
    }
    ns_model_add_origin(m, v[0]);
}

// What a side freed goes back to the system before the next side's clock starts, as numpy's
// freed table does (its memory is mapped for it alone): otherwise the next import builds its
// model in the pages the last one left, and the allocator gathers the last model's small freed
// pieces while the clock runs, so each iteration would depend on what the one before freed.
void releaseFreedMemory() { malloc_trim(0); }

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}
std::string importFile() { return folder().filePath(QStringLiteral("import.swc")).toStdString(); }
std::string saveFile() { return folder().filePath(QStringLiteral("save.swc")).toStdString(); }

void BM_ImportSwc(benchmark::State& state)
{
    {
        NsModel m;
        buildTree(&m, kImportVertices);
        ns_model_write_swc(&m, nullptr, importFile().c_str(), 0);
    }
    QvNeuronDisplayWindow::setConfigPath(QStringLiteral("/nonexistent/QvNeuron/config"));
    double oursMs = 0;
    uint64_t vertices = 0;
    for (auto _ : state) {
        // Each import into an empty window: the mean distance to the model is then 0.
        auto controller = std::make_unique<QvNeuronDisplayWindow>();
        const auto start = std::chrono::steady_clock::now();
        controller->importSwc(QString::fromStdString(importFile()));
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        vertices = ns_model_num_vertices(controller->model());
    }
    // The library's reader alone, for the share of the command around it, and the two passes the
    // command adds that a parse does not: the search for vertices at one place and the sectioning
    // (which numbers the components).
    {
        NsModel m;
        using Ms = std::chrono::duration<double, std::milli>;
        const auto start = std::chrono::steady_clock::now();
        ns_model_read_swc(&m, nullptr, importFile().c_str(), 0, nullptr);
        const auto read = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ns_model_duplicate_vertices(&m));
        const auto duplicates = std::chrono::steady_clock::now();
        ns_model_section(&m, NS_MODEL_SECTIONING_DEPTH_FIRST, nullptr);
        const auto sectioned = std::chrono::steady_clock::now();
        state.counters["reader_ms"] = Ms(read - start).count();
        state.counters["duplicates_ms"] = Ms(duplicates - read).count();
        state.counters["section_ms"] = Ms(sectioned - duplicates).count();
    }
    state.counters["vertices"] = double(vertices);
    state.counters["ours_ms"] = oursMs / double(state.iterations());
    const auto peers = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/nsSwcFilesPeer.py", importFile() + " " + importFile());
    reportPeerRatio(state, oursMs / double(state.iterations()), peers, "load_import");
}
BENCHMARK(BM_ImportSwc)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import beside the library's reader alone, in turn in every iteration (the side that goes
// first changing from one iteration to the next), medians of each: the import's mean of three and
// one parse after them moved by half between two runs of the table on a loaded machine. Each
// side's model is freed with the clock stopped, and its memory given back to the system.
// "vertices_differing" is how many more vertices one side holds than the other.
void BM_ImportSwcInTurnWithReader(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    {
        NsModel m;
        buildTree(&m, kImportVertices);
        ns_model_write_swc(&m, nullptr, importFile().c_str(), 0);
    }
    QvNeuronDisplayWindow::setConfigPath(QStringLiteral("/nonexistent/QvNeuron/config"));
    std::vector<double> ours, reader;
    uint64_t imported = 0, read = 0;
    int64_t round = 0;
    auto runImport = [&] {
        // Each import into an empty window: the mean distance to the model is then 0.
        auto controller = std::make_unique<QvNeuronDisplayWindow>();
        const auto t0 = Clock::now();
        controller->importSwc(QString::fromStdString(importFile()));
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        imported = ns_model_num_vertices(controller->model());
        state.PauseTiming();
        controller.reset();
        releaseFreedMemory();
        state.ResumeTiming();
    };
    auto runReader = [&] {
        auto m = std::make_unique<NsModel>();
        const auto t0 = Clock::now();
        ns_model_read_swc(m.get(), nullptr, importFile().c_str(), 0, nullptr);
        reader.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        read = ns_model_num_vertices(m.get());
        state.PauseTiming();
        m.reset();
        releaseFreedMemory();
        state.ResumeTiming();
    };
    for (auto _ : state)
        inTurn(round++, runImport, runReader);
    setMedianRatioCounters(state, ours, reader, "reader_ms");
    state.counters["vertices"] = double(imported);
    state.counters["vertices_differing"] = double(imported > read ? imported - read : read - imported);
}
BENCHMARK(BM_ImportSwcInTurnWithReader)->Unit(benchmark::kMillisecond)->Iterations(11);

// The import beside numpy.loadtxt of the same file, the parse a lab's user of numpy writes for
// it, kept running beside this binary (nsSwcFilesSession.py) and timed in turn in every iteration
// (the side that goes first changing from one iteration to the next), medians of each; each
// side's previous result is freed, and its memory given back, with its clock stopped.
// "vertices_differing_vs_numpy" is how many vertices the window's model and numpy's table do not
// share (type, x, y, z and radius, as the model's floats), counted on both sides of the two
// sorted lists.
void BM_ImportSwcInTurnWithNumpy(benchmark::State& state)
{
    {
        NsModel m;
        buildTree(&m, kImportVertices);
        ns_model_write_swc(&m, nullptr, importFile().c_str(), 0);
    }
    QvNeuronDisplayWindow::setConfigPath(QStringLiteral("/nonexistent/QvNeuron/config"));
    std::vector<double> ours, peers;
    std::unique_ptr<QvNeuronDisplayWindow> controller;
    PythonSession peer(std::string(QV_BENCH_DIR) + "/nsSwcFilesSession.py", {importFile()});
    timeInTurnWithPeer(
        state, peer, true,
        [&] {
            state.PauseTiming();
            controller.reset();
            releaseFreedMemory();
            // Each import into an empty window: the mean distance to the model is then 0.
            controller = std::make_unique<QvNeuronDisplayWindow>();
            state.ResumeTiming();
        },
        [&] { controller->importSwc(QString::fromStdString(importFile())); }, ours, peers);
    setMedianRatioCounters(state, ours, peers, "numpy_ms");

    // The model's functions as SWC's standard types number them.
    auto swcType = [](uint32_t function) {
        switch (function) {
        case NS_MODEL_FUNCTION_SOMA: return 1.0;
        case NS_MODEL_FUNCTION_AXON: return 2.0;
        case NS_MODEL_FUNCTION_BASAL_DENDRITE: return 3.0;
        case NS_MODEL_FUNCTION_APICAL_DENDRITE: return 4.0;
        default: return 0.0;
        }
    };
    using Row = std::array<double, 5>;
    std::vector<Row> mine;
    for (const auto& v : controller->model()->vertices)
        mine.push_back({swcType(v->function_type), double(v->position[0]), double(v->position[1]),
                        double(v->position[2]), double(v->radius)});
    const std::string dump = folder().filePath(QStringLiteral("numpy-table.f8")).toStdString();
    const double rows = peer.ask(("dump " + dump).c_str());
    std::vector<Row> theirs(rows == rows && rows > 0 ? size_t(rows) : 0);
    if (FILE* f = std::fopen(dump.c_str(), "rb")) {
        if (std::fread(theirs.data(), sizeof(Row), theirs.size(), f) != theirs.size())
            theirs.clear();
        std::fclose(f);
        std::remove(dump.c_str());
    }
    // numpy's doubles as the model keeps them (floats; the type a whole number).
    for (Row& r : theirs)
        for (size_t k = 1; k < r.size(); ++k)
            r[k] = double(float(r[k]));
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    std::vector<Row> apart;
    std::set_symmetric_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(apart));
    state.counters["vertices"] = double(mine.size());
    state.counters["numpy_rows"] = double(theirs.size());
    state.counters["vertices_differing_vs_numpy"] = double(apart.size());
}
BENCHMARK(BM_ImportSwcInTurnWithNumpy)->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_SaveNeuritesSwc(benchmark::State& state)
{
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    workspaceSetVoxelSize(ws, 1, 1, 1);
    buildTree(workspaceFilteredModel(ws), kSaveVertices);
    tagMainWindow record;
    record.workspace = ws;
    NsSwcHeader header;
    double oursMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const NsError e = saveNeuriteFile(record, QString::fromStdString(saveFile()), kNeuriteFileSwc, &header, false);
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ns_error_is_failure(e))
            state.SkipWithError("the write failed");
    }
    workspaceFree(ws);
    const double ours = oursMs / double(state.iterations());
    const auto peers = pythonPeerTimes(std::string(QV_BENCH_DIR) + "/nsSwcFilesPeer.py", importFile() + " " + saveFile());
    reportPeerRatio(state, ours, peers, "load_save");
    if (auto it = peers.find("savetxt"); it != peers.end() && it->second > 0) {
        state.counters["savetxt_ms"] = it->second;
        state.counters["ratio_savetxt"] = ours / it->second;
    }
}
BENCHMARK(BM_SaveNeuritesSwc)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ns_library_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
