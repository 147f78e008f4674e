// Truth row of the Sholl analysis: a synthetic neuron whose shell contents are known by its
// construction, run with the radii the analysis offers (0 to 500000, step 1). Its dendrites are
// either straight rays from the origin (a ray from distance u to v puts the overlap of [u, v)
// with each shell into that shell) or arcs of chords whose ends lie on one sphere and whose
// chords stay within the same shell (all of the arc's length goes into it). Every branch is a
// cylinder of radius 1, so each shell's volume is pi L and its surface 2 pi L. The branch
// points lie at known distances; the origin has two dendrites and is no branch point.
// The same neuron's Sholl intersections (the tracer's Bonfire export): a circle of radius r
// about the soma's centre crosses each ray that runs from inside it to or beyond it, and no arc
// (none lies on a shell).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/QvNeuron/ns/src/gui/bonfire.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsshollanalysis.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

namespace shollTruth {

struct Ray {
    double from, to;   // distances from the origin
};
struct Arc {
    double radius, degrees;
    int chords;
    double length() const { return chords * 2 * radius * std::sin(degrees * M_PI / 180 / chords / 2); }
};

// Dendrite A along +x to 30.5 with an arc of 60 degrees (12 chords) leaving it at 10.5; dendrite
// B along 225 degrees to 22.4 with an arc of 40 degrees (8 chords) leaving it at 17.75.
struct Neuron {
    std::string swc;
    std::vector<Ray> rays{{0, 10.5}, {10.5, 30.5}, {0, 17.75}, {17.75, 22.4}};
    std::vector<Arc> arcs{{10.5, 60, 12}, {17.75, 40, 8}};
    std::vector<double> branchPoints{10.5, 17.75};
    double farthest = 30.5 + 1;   // the farthest vertex surface
    double somaRadius = 1;
};

Neuron makeNeuron()
{
    Neuron n;
    int id = 0;
    auto node = [&](int type, double x, double y, int parent) {
        char line[128];
        std::snprintf(line, sizeof line, "%d %d %.9f %.9f 0 1 %d\n", ++id, type, x, y, parent);
        n.swc += line;
        return id;
    };
    const int soma = node(1, 0, 0, -1);
    // Dendrite A and its arc.
    const int a1 = node(3, 10.5, 0, soma);
    node(3, 30.5, 0, a1);
    int prev = a1;
    for (int k = 1; k <= 12; ++k) {
        const double t = 60.0 * k / 12 * M_PI / 180;
        prev = node(3, 10.5 * std::cos(t), 10.5 * std::sin(t), prev);
    }
    // Dendrite B and its arc.
    const double b = 225 * M_PI / 180;
    const int b1 = node(3, 17.75 * std::cos(b), 17.75 * std::sin(b), soma);
    node(3, 22.4 * std::cos(b), 22.4 * std::sin(b), b1);
    prev = b1;
    for (int k = 1; k <= 8; ++k) {
        const double t = b + 40.0 * k / 8 * M_PI / 180;
        prev = node(3, 17.75 * std::cos(t), 17.75 * std::sin(t), prev);
    }
    return n;
}


TEST(TruthSholl, ShellsOfANeuronKnownByConstruction)
{
    const Neuron n = makeNeuron();
    NsModel m;
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, n.swc.data(), n.swc.size(), 0, nullptr), 0u);
    NsShollAnalysis sholl;
    ns_sholl_analysis_construct(&sholl);
    NsPrintCapture log;
    // The analysis' offered radii.
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 500000, 1), 0u);
    const size_t shells = size_t(std::ceil(n.farthest));
    ASSERT_EQ(sholl.annuli.size(), shells);
    EXPECT_FLOAT_EQ(sholl.annuli.back().end_radius, float(n.farthest));
    double totalLength = 0, expectTotal = 0;
    for (size_t k = 0; k < shells; ++k) {
        SCOPED_TRACE("shell " + std::to_string(k));
        const NsShollAnnulus& a = sholl.annuli[k];
        const double lo = double(k), hi = k + 1 == shells ? n.farthest : double(k + 1);
        EXPECT_FLOAT_EQ(a.start_radius, float(lo));
        EXPECT_FLOAT_EQ(a.end_radius, float(hi));
        double L = 0;
        for (const Ray& r : n.rays)
            L += std::max(0.0, std::min(hi, r.to) - std::max(lo, r.from));
        for (const Arc& arc : n.arcs)
            if (lo <= arc.radius && arc.radius < hi)
                L += arc.length();
        int branches = 0;
        for (double d : n.branchPoints)
            branches += lo <= d && d < hi;
        EXPECT_NEAR(a.dendrite_length, L, 1e-4);
        EXPECT_NEAR(a.dendrite_volume, M_PI * L, 5e-4);
        EXPECT_NEAR(a.dendrite_surface_area, 2 * M_PI * L, 1e-3);
        EXPECT_EQ(a.branch_points, branches);
        EXPECT_EQ(a.spine_count, 0);
        totalLength += a.dendrite_length;
        expectTotal += L;
    }
    // The whole tree's length is in the shells, once.
    EXPECT_NEAR(totalLength, expectTotal, 1e-3);
    EXPECT_NEAR(expectTotal, 10.5 + 20 + 17.75 + 4.65 + n.arcs[0].length() + n.arcs[1].length(), 1e-9);
}

// The intersections per shell with the shells the export offers (89 shells 13.5 apart) and with
// shells 1 apart.
TEST(TruthSholl, IntersectionsOfANeuronKnownByConstruction)
{
    const Neuron n = makeNeuron();
    for (const double step : {13.5, 1.0}) {
        SCOPED_TRACE("step " + std::to_string(step));
        bonfire::Analysis a;
        if (step == 1.0) {
            a.shellStep = 1.0;
            a.radiusCount = 40;
        }
        EXPECT_EQ(bonfire::Analysis{}.shellStep, 13.5);
        EXPECT_EQ(bonfire::Analysis{}.radiusCount, 89);
        ASSERT_EQ(bonfire::bonfireAnalyseBytes(a, QByteArray::fromStdString(n.swc)), 0);
        ASSERT_FALSE(a.shollByOrder[0].empty());
        const std::vector<int32_t>& totals = a.shollByOrder[0][0];
        ASSERT_EQ(a.shellDistances.size(), size_t(a.radiusCount));
        ASSERT_EQ(totals.size(), size_t(a.radiusCount));
        for (size_t i = 0; i < totals.size(); ++i) {
            // The export's radius counts from the soma's surface (radius 1): the circle lies at
            // that distance plus the soma's radius from the centre.
            const double r = a.shellDistances[i], R = r + n.somaRadius;
            EXPECT_DOUBLE_EQ(r, double(i) * step);
            int crossings = 0;
            for (const Ray& ray : n.rays)
                crossings += ray.from < R && R <= ray.to;
            EXPECT_EQ(totals[i], crossings) << "radius " << r;
        }
    }
}

} // namespace shollTruth
