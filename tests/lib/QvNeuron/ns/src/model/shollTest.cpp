// Sholl shells against a numpy computation of the same SWC (intervals of each segment inside
// each shell), the settling of the radii, and the shell count bound.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsshollanalysis.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Per shell "start end length volume branchpoints", the shells made from float32 running sums.
const char* const kPythonSholl =
    "-c 'import sys, numpy as np\n"
    "rows = {}\n"
    "for l in open(sys.argv[1]).read().replace(\"\\r\", \"\\n\").split(\"\\n\"):\n"
    "    f = l.split()\n"
    "    if f and not f[0].startswith(\"#\"): rows[int(f[0])] = (np.array([float(x) for x in f[2:5]], dtype=np.float32), np.float32(f[5]), int(f[6]))\n"
    "lo, hi, delta = [np.float32(x) for x in sys.argv[2:5]]\n"
    "c = next(r[0] for r in rows.values() if r[2] == -1).astype(np.float64)\n"
    "deg = {n: 0 for n in rows}\n"
    "edges = []\n"
    "for n, (p, r, q) in rows.items():\n"
    "    if q != -1: deg[n] += 1; deg[q] += 1; edges.append((rows[q][0].astype(float), float(rows[q][1]), p.astype(float), float(r)))\n"
    "far = max(np.float32(np.linalg.norm((p - c.astype(np.float32)).astype(np.float32))) + r for p, r, q in rows.values())\n"
    "hi = min(hi, np.float32(far)); rng = np.float32(hi - lo); delta = min(delta, rng)\n"
    "count = int(np.ceil(np.float32(rng / delta)))\n"
    "s, e = lo, np.float32(lo + delta)\n"
    "def inside(A, D, R):\n"
    "    a = D @ D; b = 2 * D @ (A - c); cc = (A - c) @ (A - c) - R * R; disc = b * b - 4 * a * cc\n"
    "    if disc < 0: return None\n"
    "    t1, t2 = (-b - np.sqrt(disc)) / (2 * a), (-b + np.sqrt(disc)) / (2 * a)\n"
    "    t1, t2 = max(t1, 0.0), min(t2, 1.0)\n"
    "    return (t1, t2) if t2 > t1 else None\n"
    "for k in range(count):\n"
    "    end = hi if k == count - 1 else e\n"
    "    L = V = 0.0\n"
    "    for A, ra, B, rb in edges:\n"
    "        D = B - A\n"
    "        if D @ D == 0: continue\n"
    "        o = inside(A, D, float(end))\n"
    "        if o is None: continue\n"
    "        i = inside(A, D, float(s))\n"
    "        parts = [o] if i is None else [(o[0], i[0]), (i[1], o[1])]\n"
    "        for t1, t2 in parts:\n"
    "            if t2 <= t1: continue\n"
    "            h = (t2 - t1) * np.sqrt(D @ D); r1 = (1 - t1) * ra + t1 * rb; r2 = (1 - t2) * ra + t2 * rb\n"
    "            L += h; V += np.pi / 3 * h * (r1 * r1 + r1 * r2 + r2 * r2)\n"
    "    bp = sum(1 for n, (p, r, q) in rows.items() if deg[n] >= 3 and s <= np.float32(np.linalg.norm((p - c.astype(np.float32)).astype(np.float32))) < end)\n"
    "    print(\"%.4f %.4f %.6g %.6g %d\" % (s, end, L, V, bp))\n"
    "    s = np.float32(s + delta); e = np.float32(e + delta)' ";

std::string shellsOf(const NsShollAnalysis& sholl)
{
    std::string out;
    for (const NsShollAnnulus& a : sholl.annuli) {
        char line[160];
        std::snprintf(line, sizeof line, "%.4f %.4f %.6g %.6g %d\n", double(a.start_radius), double(a.end_radius),
                      a.dendrite_length, a.dendrite_volume, a.branch_points);
        out += line;
    }
    return out;
}

void readSholl(NsModel* m, const std::string& text)
{
    ASSERT_EQ(ns_model_read_swc_buffer(m, nullptr, text.data(), text.size(), 0, nullptr), 0u);
}

} // namespace

TEST(Sholl, shellsMatchANumpyComputationOfTheSameFile)
{
    const std::string samples = std::string(QV_SAMPLES_DIR) + "/swc/";
    struct Case {
        const char* file;
        const char* radii;
        float lo, hi, delta;
    } cases[] = {
        {"neurom_Neuron.swc", "0 500000 10", 0, 500000, 10},
        {"morphio_complexe.swc", "2 30 1.5", 2, 30, 1.5f},
        {"neurom_simple.swc", "0 100 0.5", 0, 100, 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        NsModel m;
        ASSERT_EQ(ns_model_read_swc(&m, nullptr, (samples + k.file).c_str(), 0, nullptr), 0u);
        NsShollAnalysis sholl;
        ns_sholl_analysis_construct(&sholl);
        NsPrintCapture quiet;
        ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, k.lo, k.hi, k.delta), 0u);
        std::string out;
        ASSERT_TRUE(runPython(std::string(kPythonSholl) + "'" + samples + k.file + "' " + k.radii, "", &out)) << out;
        EXPECT_EQ(shellsOf(sholl), out);
        EXPECT_GT(sholl.annuli.size(), 3u);
    }
}

TEST(Sholl, radiiSettleToTheModelAndAreSwappedWhenReversed)
{
    NsModel m;
    // The farthest vertex surface lies at 37.5 from the origin.
    readSholl(&m, "1 1 0 0 0 1 -1\n2 3 20 0 0 1 1\n3 3 36 0 0 1.5 2\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 500000, 1), 0u);
    ASSERT_EQ(sholl.annuli.size(), 38u);
    EXPECT_EQ(sholl.annuli.back().start_radius, 37.0f);
    EXPECT_EQ(sholl.annuli.back().end_radius, 37.5f);
    EXPECT_NE(log.text.find("Sholl # of Annuli = 38\n"), std::string::npos);
    // An edge wholly inside one shell gives it all its length.
    double total = 0;
    for (const NsShollAnnulus& a : sholl.annuli)
        total += a.dendrite_length;
    EXPECT_NEAR(total, 36.0, 1e-9);
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 20, 5, 100), 0u);
    EXPECT_EQ(sholl.min_radius, 5.0f);
    EXPECT_EQ(sholl.max_radius, 20.0f);
    ASSERT_EQ(sholl.annuli.size(), 1u);   // the delta became the range
    EXPECT_EQ(sholl.annuli[0].end_radius, 20.0f);
    EXPECT_NEAR(sholl.annuli[0].dendrite_length, 15.0, 1e-9);
}

TEST(Sholl, aModelOfOnePointOrNoneHasNoShells)
{
    NsModel one;
    readSholl(&one, "1 1 0 0 0 0 -1\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &one, nullptr, 0, 10, 1), 0u);
    EXPECT_EQ(sholl.annuli.size(), 0u);
    NsModel none;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &none, nullptr, 0, 10, 1), 0u);
    EXPECT_EQ(sholl.annuli.size(), 0u);
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_write(&sholl), 0u);
    EXPECT_EQ(log.text, "START-RADIUS\tEND-RADIUS\tDEND-LENGTH\tDEND-VOLUME\tDEND-SA\tBRANCH-POINTS\tSPINE-COUNT\t"
                        "STUBBY-COUNT\tTHIN-COUNT\tMUSHROOM-COUNT\tOTHER-COUNT\r");
}

// A tiny delta from the settings asked for billions of shells.
TEST(Sholl, aTinyDeltaIsRefusedNotAllocated)
{
    NsModel m;
    readSholl(&m, "1 1 0 0 0 1 -1\n2 3 1000 0 0 1 1\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    EXPECT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 1000, 1e-6f), ns_error_inval());
    EXPECT_TRUE(sholl.annuli.empty());
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 1000, 0.01f), 0u);
    EXPECT_EQ(sholl.annuli.size(), 100000u);
}

TEST(Sholl, branchPointsAndTheWrittenRows)
{
    NsModel m;
    readSholl(&m, "1 1 0 0 0 1 -1\n2 3 1.5 0 0 1 1\n3 3 2.5 1 0 1 2\n4 3 2.5 -1 0 1 2\n5 3 -1.5 0 0 1 1\n6 3 0 0 0 1 1\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 10, 1), 0u);
    ASSERT_GE(sholl.annuli.size(), 3u);
    EXPECT_EQ(sholl.annuli[0].branch_points, 1);   // the origin, with three edges
    EXPECT_EQ(sholl.annuli[1].branch_points, 1);   // vertex 2 at 1.5
    EXPECT_EQ(sholl.annuli[2].branch_points, 0);
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_write(&sholl), 0u);
    std::istringstream rows(log.text.substr(log.text.find('\r') + 1));
    std::string first;
    std::getline(rows, first);
    EXPECT_EQ(first.substr(0, 14), "0.0000\t1.0000\t");
}

// The table used to go through the library's print switch: with printing off (as the program
// runs) it was dropped while the job reported success. It reaches the Log all the same.
TEST(Sholl, theTableIsWrittenWithLibraryPrintingOff)
{
    NsModel m;
    readSholl(&m, "1 1 0 0 0 1 -1\n2 3 3 0 0 1 1\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 10, 1), 0u);
    ns_print_set_enabled(false);
    ns_platform_set_print(false);
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_write(&sholl), 0u);
    EXPECT_EQ(log.text.rfind("START-RADIUS\t", 0), 0u) << log.text;
    EXPECT_EQ(std::count(log.text.begin(), log.text.end(), '\n'), std::ptrdiff_t(sholl.annuli.size())) << log.text;
    // The run's own diagnostics still obey the switch.
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 10, 1), 0u);
    EXPECT_EQ(log.text, "");
}

// A range of a whole number of deltas: the float radii put the quotient a few units of the last
// place above the whole number, and one more shell of no width (or starting past the max radius)
// was made and written. The shells are the whole number, the last ending at the max radius.
TEST(Sholl, aRangeOfWholeDeltasMakesThatManyShells)
{
    NsModel m;
    // A straight dendrite along x, far beyond every max radius below.
    readSholl(&m, "1 1 0 0 0 1 -1\n2 3 100 0 0 1 1\n");
    struct Case {
        float max, delta;
        size_t shells;
    };
    for (const Case& k : {Case{18.9f, 0.3f, 63}, Case{71.4f, 0.7f, 102}, Case{10.4f, 0.2f, 52}, Case{10.5f, 1.0f, 11},
                          Case{37.0f, 1.0f, 37}}) {
        SCOPED_TRACE(testing::Message() << k.max << " by " << k.delta);
        NsShollAnalysis sholl;
        NsPrintCapture log;
        ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, k.max, k.delta), 0u);
        ASSERT_EQ(sholl.annuli.size(), k.shells);
        EXPECT_NE(log.text.find("Sholl # of Annuli = " + std::to_string(k.shells) + "\n"), std::string::npos);
        EXPECT_EQ(sholl.annuli.back().end_radius, k.max);
        double total = 0;
        for (const NsShollAnnulus& a : sholl.annuli) {
            // Every shell is at least half a delta wide but the one a fraction of a delta ends.
            EXPECT_GE(double(a.end_radius - a.start_radius), 0.5 * double(k.delta)) << a.index;
            total += a.dendrite_length;
        }
        // The dendrite from 0 to the max radius lies in the shells whole.
        EXPECT_NEAR(total, double(k.max), 1e-4);
    }
}

// The write names its class columns after the classifier of the run that made the shells. A run
// that made none kept the previous run's classifier, so its table header named that classifier's
// classes (and read a classifier that might be gone by then).
TEST(Sholl, theColumnsFollowTheClassifierOfTheLastRun)
{
    NsSpinesClassifier* sc = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, "c", "Mushroom, Long Neck"), 0u);
    NsSpinesClassifier* const before = ns_spines_classifier_current();
    ns_spines_classifier_set_current(sc);
    NsModel m;
    readSholl(&m, "1 1 0 0 0 1 -1\n2 3 3 0 0 1 1\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 10, 1), 0u);
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_write(&sholl), 0u);
    const std::string head = "START-RADIUS\tEND-RADIUS\tDEND-LENGTH\tDEND-VOLUME\tDEND-SA\tBRANCH-POINTS\tSPINE-COUNT\t";
    // The classifier keeps its names with dashes for blanks; the column follows the kept name.
    EXPECT_EQ(log.text.substr(0, log.text.find('\r') + 1), head + "MUSHROOM-COUNT\tLONG-NECK-COUNT\r");
    ns_spines_classifier_set_current(before);
    ns_spines_classifier_delete(&sc);
    NsModel none;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &none, nullptr, 0, 10, 1), 0u);
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_write(&sholl), 0u);
    EXPECT_EQ(log.text, head + "STUBBY-COUNT\tTHIN-COUNT\tMUSHROOM-COUNT\tOTHER-COUNT\r");
}

namespace {

std::string shollVerifyExpression, shollVerifyLocation;

void shollCatchVerify(const char* expression, const char* location, const char*)
{
    shollVerifyExpression = expression;
    shollVerifyLocation = location;
}

} // namespace

// A class value that no class holds (a classifier file with classes 1 and 3) is told to the verify
// handler in the library's own words and place, and its column is written all the same. The
// report read as this file's expression text at this file's line.
TEST(Sholl, aClassValueWithoutAClassIsReportedAndItsColumnWritten)
{
    NsSpinesClassifier* sc = nullptr;
    ASSERT_EQ(ns_spines_classifier_new(&sc, "c"), 0u);
    ASSERT_EQ(ns_spines_classifier_add_class(sc, "Thin", 3), 0u);
    ASSERT_EQ(ns_spines_classifier_add_class(sc, "Stubby", 1), 0u);
    NsSpinesClassifier* const before = ns_spines_classifier_current();
    ns_spines_classifier_set_current(sc);
    NsModel m;
    readSholl(&m, "1 1 0 0 0 1 -1\n2 3 3 0 0 1 1\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 10, 1), 0u);
    log.text.clear();
    shollVerifyExpression.clear();
    shollVerifyLocation.clear();
    ns_set_verify_func(shollCatchVerify);
    const NsError e = ns_sholl_analysis_write(&sholl);
    ns_set_verify_func(nullptr);
    ns_spines_classifier_set_current(before);
    ns_spines_classifier_delete(&sc);
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(shollVerifyExpression, "! ns_ascii_streq( class_name, \"N/A\" )");
    EXPECT_EQ(shollVerifyLocation, "ns::lib/QvNeuron/ns/src/model/nsshollanalysis::__FUNCTION__()::683");
    // Two classes by count: values 1 and 2, in value order whatever the order of the list.
    EXPECT_EQ(log.text.substr(0, log.text.find('\r') + 1),
              "START-RADIUS\tEND-RADIUS\tDEND-LENGTH\tDEND-VOLUME\tDEND-SA\tBRANCH-POINTS\tSPINE-COUNT\t"
              "STUBBY-COUNT\tN/A-COUNT\r");
}

// Spines count in the shell whose start they reach and whose end they do not: one exactly at a
// shell's end counts in the next, one exactly at the max radius in none; an invalid spine counts in
// the shell's spine count but in no type column.
TEST(Sholl, spinesCountByTheirDistanceAndType)
{
    NsModel m;
    readSholl(&m, "1 1 0 0 0 0 -1\n2 3 10 0 0 0 1\n");
    struct Spine {
        float x;
        uint32_t type;
    };
    for (const Spine& k : {Spine{0.5f, 0}, Spine{1, 2}, Spine{2.5f, 1}, Spine{3, 4}, Spine{5, 3}, Spine{10, 1}}) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&m, &s), 0u);
        (*s)->position = NsVector3f{0, k.x, 0};
        (*s)->type = k.type;
    }
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 100, 1), 0u);
    ASSERT_EQ(sholl.annuli.size(), 10u);
    EXPECT_EQ(sholl.annuli.back().end_radius, 10.0f);
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_write(&sholl), 0u);
    std::istringstream rows(log.text.substr(log.text.find('\r') + 1));
    std::vector<std::string> counts;
    for (std::string row; std::getline(rows, row);) {
        // The branch points and the counts after the five measures.
        size_t at = 0;
        for (int tab = 0; tab < 5; ++tab)
            at = row.find('\t', at) + 1;
        counts.push_back(row.substr(at));
    }
    ASSERT_EQ(counts.size(), 10u);
    // branch points, spines, stubby, thin, mushroom, other
    EXPECT_EQ(counts[0], "0\t1\t0\t0\t0\t0");
    EXPECT_EQ(counts[1], "0\t1\t0\t1\t0\t0");
    EXPECT_EQ(counts[2], "0\t1\t1\t0\t0\t0");
    EXPECT_EQ(counts[3], "0\t1\t0\t0\t0\t1");
    EXPECT_EQ(counts[4], "0\t0\t0\t0\t0\t0");
    EXPECT_EQ(counts[5], "0\t1\t0\t0\t1\t0");
    EXPECT_EQ(counts[9], "0\t0\t0\t0\t0\t0");
}

// A vertex whose distance from the centre, taken in floats as the vertex's Sholl distance is,
// falls just short of a shell's inner radius while the vertex itself lies just beyond it. The
// dendrite stage looked at the shells up to that float distance only, so the piece of a
// nearly tangential edge beyond the inner radius was measured into no shell. The reference
// values are the lengths of the two edges beyond the sphere of radius 100, found by root
// finding along each edge in double precision (scipy's brentq) apart from the library.
TEST(Sholl, anEdgeJustPastAShellsInnerRadiusIsMeasuredIntoThatShell)
{
    NsModel m;
    readSholl(&m, "1 1 0 0 0 1 -1\n"
                  "2 3 39.0727806 91.843811 -6.16706562 1 1\n"
                  "3 3 39.118782 91.8242111 -6.16706419 1 2\n");
    NsShollAnalysis sholl;
    NsPrintCapture log;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 500000, 1), 0u);
    ASSERT_EQ(sholl.annuli.size(), 101u);
    const NsShollAnnulus& beyond = sholl.annuli[100];
    ASSERT_EQ(beyond.start_radius, 100.0f);
    // The tangential edge beyond 100: 0.004861843857; the radial one: 0.000002541787.
    EXPECT_NEAR(beyond.dendrite_length, 0.004861843857 + 0.000002541787, 1e-7);
    double total = 0;
    for (const NsShollAnnulus& a : sholl.annuli)
        total += a.dendrite_length;
    EXPECT_NEAR(total, 100.050005427829, 1e-7);
}
