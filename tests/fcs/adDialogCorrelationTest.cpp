// The correlation analysis of an A/D window: its on-state, the settings it takes when its panel
// opens, and its entry of the record's parameter file (the settings block and the scanning
// fields), written, read back, cut short and damaged.
#include "fcs/AdDialogCorrelation.h"

#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A window's analysis with every scanning field and a few settings away from their defaults.
AdDialogCorrelation filledCorrelation()
{
    AdDialogCorrelation c;
    c.scanning = true;
    c.lineCount = 512.5;
    c.framesForCount = 7;
    c.lineOffset = 0.25;
    c.secondWindowOffsetMsec = 3.5;
    correlationParamSetDefaults(&c.settings);   // start counts of 1, as every record read back has
    c.settings.rxy = 0.21;
    c.settings.geometry = 2;
    c.settings.ranges[1] = {0.01, 10.0, 5};
    c.settings.fccsOption = 3;
    return c;
}

std::vector<uint8_t> savedEntry(const AdDialogCorrelation& c)
{
    qv::corr::BlockBuffer out;
    c.saveWithSettings(out);
    return out.bytes;
}

size_t settingsBlockSize(const std::vector<uint8_t>& entry)
{
    uint32_t length = 0;
    std::memcpy(&length, entry.data() + 4, 4);
    return 8 + size_t(length);
}

template <class T>
T fieldAt(const std::vector<uint8_t>& b, size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

void expectScanning(const AdDialogCorrelation& want, const AdDialogCorrelation& got)
{
    EXPECT_EQ(want.scanning, got.scanning);
    EXPECT_EQ(want.lineCount, got.lineCount);
    EXPECT_EQ(want.framesForCount, got.framesForCount);
    EXPECT_EQ(want.lineOffset, got.lineOffset);
    EXPECT_EQ(want.secondWindowOffsetMsec, got.secondWindowOffsetMsec);
}

} // namespace

TEST(AdDialogCorrelation, OnOnlyWithThePanelOpenAndSetToCorrelate)
{
    const struct {
        bool open;
        int32_t mode;
        bool on;
    } cases[] = {{true, 2, true}, {false, 2, false}, {true, 1, false}, {true, 0, false}, {true, 3, false}};
    for (const auto& c : cases) {
        AdDialogCorrelation a;
        a.panelOpen = c.open;
        a.mode = c.mode;
        EXPECT_EQ(c.on, a.isCorrelationOn()) << c.open << " " << c.mode;
    }
}

TEST(AdDialogCorrelation, TheEntryHasItsLayoutAndReadsBackWhole)
{
    const AdDialogCorrelation c = filledCorrelation();
    const std::vector<uint8_t> entry = savedEntry(c);
    ASSERT_GE(entry.size(), 8u);
    EXPECT_EQ(8u, fieldAt<uint32_t>(entry, 0));   // the settings block's tag
    const size_t at = settingsBlockSize(entry);
    ASSERT_EQ(at + 48, entry.size());
    EXPECT_EQ(1.0, fieldAt<double>(entry, at));
    EXPECT_EQ(2.0, fieldAt<double>(entry, at + 8));
    EXPECT_EQ(1, fieldAt<int32_t>(entry, at + 16));
    EXPECT_EQ(512.5, fieldAt<double>(entry, at + 20));
    EXPECT_EQ(7, fieldAt<int32_t>(entry, at + 28));
    EXPECT_EQ(0.25, fieldAt<double>(entry, at + 32));
    EXPECT_EQ(3.5, fieldAt<double>(entry, at + 40));

    AdDialogCorrelation back;
    ASSERT_EQ(0, back.restoreWithSettings(entry.data(), entry.size()));
    expectScanning(c, back);
    EXPECT_EQ(0.21, back.settings.rxy);
    EXPECT_EQ(2, back.settings.geometry);
    EXPECT_EQ(10.0, back.settings.ranges[1].high);
    EXPECT_EQ(5, back.settings.ranges[1].steps);
    EXPECT_EQ(3, back.settings.fccsOption);
    EXPECT_EQ(entry, savedEntry(back));
}

// An entry of version 1.0 and entries cut inside their tail: the fields they hold are taken,
// the others keep their values; none of them is an error.
TEST(AdDialogCorrelation, ShortTailsAndTheFirstVersionTakeOnlyWhatTheyHold)
{
    const AdDialogCorrelation c = filledCorrelation();
    const std::vector<uint8_t> full = savedEntry(c);
    const size_t at = settingsBlockSize(full);
    const struct {
        const char* what;
        size_t keep;      // bytes of the tail kept
        double version;
        bool scanning, lines, frames, offsets;
    } cases[] = {
        {"no tail", 0, 2.0, false, false, false, false},
        {"markers only", 16, 2.0, false, false, false, false},
        {"switch", 20, 2.0, true, false, false, false},
        {"line count", 28, 2.0, true, true, false, false},
        {"frames", 32, 2.0, true, true, true, false},
        {"version 1.0", 48, 1.0, true, true, true, false},
        {"whole", 48, 2.0, true, true, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> entry(full.begin(), full.begin() + std::ptrdiff_t(at + k.keep));
        if (k.keep >= 16)
            std::memcpy(entry.data() + at + 8, &k.version, 8);
        AdDialogCorrelation back;
        back.lineOffset = -1;
        back.secondWindowOffsetMsec = -2;
        ASSERT_EQ(0, back.restoreWithSettings(entry.data(), entry.size()));
        EXPECT_EQ(0.21, back.settings.rxy);
        EXPECT_EQ(k.scanning, back.scanning);
        EXPECT_EQ(k.lines ? 512.5 : 0.0, back.lineCount);
        EXPECT_EQ(k.frames ? 7 : 0, back.framesForCount);
        EXPECT_EQ(k.offsets ? 0.25 : -1.0, back.lineOffset);
        EXPECT_EQ(k.offsets ? 3.5 : -2.0, back.secondWindowOffsetMsec);
    }
}

TEST(AdDialogCorrelation, ADamagedEntryGivesItsStatusAndChangesNothing)
{
    const std::vector<uint8_t> full = savedEntry(filledCorrelation());
    std::vector<uint8_t> notABlock = full;
    notABlock[0] = 9;   // another record's tag
    std::vector<uint8_t> cut(full.begin(), full.begin() + 40);   // the block's length runs past
    std::vector<uint8_t> lying = full;
    const uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(lying.data() + 4, &huge, 4);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        statusT status;
    } cases[] = {{"empty", {}, 256}, {"not a settings block", notABlock, 256}, {"cut in the block", cut, 260},
                 {"length past the entry", lying, 260}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        AdDialogCorrelation a;
        a.scanning = false;
        a.lineCount = 9;
        a.settings.rxy = 0.5;
        a.settings.geometry = 1;
        EXPECT_EQ(k.status, a.restoreWithSettings(k.bytes.data(), k.bytes.size()));
        EXPECT_FALSE(a.scanning);
        EXPECT_EQ(9.0, a.lineCount);
        EXPECT_EQ(0.5, a.settings.rxy);
        EXPECT_EQ(1, a.settings.geometry);
        EXPECT_FALSE(a.settingsTaken);
    }
}

// The panel takes the program's settings when it first opens, unless the parameter file gave
// the window its own.
TEST(AdDialogCorrelation, OpeningThePanelTakesTheProgramsSettingsOnce)
{
    const double saved = correlationParam().rxy;
    correlationParam().rxy = 0.33;
    AdDialogCorrelation fresh;
    fresh.createDrawerWindow(true);
    EXPECT_TRUE(fresh.panelOpen);
    EXPECT_TRUE(fresh.panelShown);
    EXPECT_EQ(0.33, fresh.settings.rxy);
    correlationParam().rxy = 0.44;
    fresh.createDrawerWindow(false);
    EXPECT_EQ(0.33, fresh.settings.rxy);
    EXPECT_FALSE(fresh.panelShown);

    const std::vector<uint8_t> entry = savedEntry(filledCorrelation());
    AdDialogCorrelation stored;
    ASSERT_EQ(0, stored.restoreWithSettings(entry.data(), entry.size()));
    stored.createDrawerWindow(true);
    EXPECT_EQ(0.21, stored.settings.rxy);
    correlationParam().rxy = saved;
}

namespace {

std::unique_ptr<qv::corr::FcsUnit> browserCurve(std::vector<double> g)
{
    auto u = std::make_unique<qv::corr::FcsUnit>();
    u->tau.resize(g.size());
    for (size_t i = 0; i < g.size(); ++i)
        u->tau[i] = double(i + 1);
    u->g = std::move(g);
    return u;
}

// Two curves of the window's own and a correlation of one point with two curves.
AdDialogCorrelation withData()
{
    AdDialogCorrelation c = filledCorrelation();
    c.fcsUnits.push_back(browserCurve({1.0, 3.0, 2.0}));
    c.fcsUnits.push_back(browserCurve({0.5}));
    auto corr = std::make_unique<qv::Correlation>();
    corr->name = QStringLiteral("cell1");
    auto point = std::make_unique<qv::corr::Point>();
    point->units.push_back(browserCurve({4.0, 1.0}));
    point->units.push_back(browserCurve({2.0, 6.0}));
    corr->points.push_back(std::move(point));
    c.correlations.push_back(std::move(corr));
    c.rebuildBrowserEntries();
    return c;
}

} // namespace

TEST(AdDialogCorrelation, assignmentCopiesTheDataAndPointsTheBrowserIntoTheCopy)
{
    AdDialogCorrelation source = withData();
    ASSERT_EQ(4u, source.browserEntries.size());
    AdDialogCorrelation copy;
    copy.fcsUnits.push_back(browserCurve({9.0}));  // replaced, not kept
    copy = source;

    EXPECT_TRUE(copy.scanning);
    EXPECT_EQ(512.5, copy.lineCount);
    EXPECT_EQ(0.21, copy.settings.rxy);
    ASSERT_EQ(2u, copy.fcsUnits.size());
    ASSERT_EQ(1u, copy.correlations.size());
    EXPECT_EQ(QStringLiteral("cell1"), copy.correlations[0]->dataName());
    ASSERT_EQ(4u, copy.browserEntries.size());
    // Every entry names a curve of the copy, with the source's values, never the source's own.
    std::vector<const qv::corr::FcsUnit*> own = {copy.fcsUnits[0].get(), copy.fcsUnits[1].get(),
                                                copy.correlations[0]->points[0]->units[0].get(),
                                                copy.correlations[0]->points[0]->units[1].get()};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(own[i], copy.browserEntries[i].unit) << i;
        EXPECT_NE(source.browserEntries[i].unit, copy.browserEntries[i].unit) << i;
        EXPECT_EQ(source.browserEntries[i].unit->g, copy.browserEntries[i].unit->g) << i;
        EXPECT_EQ(i < 2 ? nullptr : copy.correlations[0].get(), copy.browserEntries[i].correlation) << i;
    }
    // The copy's cross unit crosses its own curves.
    EXPECT_EQ(own[2], copy.correlations[0]->points[0]->cross.unit1);

    // The source can change or go away: the copy keeps its data.
    source.fcsUnits[0]->g[0] = 100;
    source = AdDialogCorrelation();
    EXPECT_TRUE(source.browserEntries.empty());
    EXPECT_EQ(1.0, copy.fcsUnits[0]->g[0]);

    // A copy of itself changes nothing.
    AdDialogCorrelation& same = copy;
    copy = same;
    EXPECT_EQ(4u, copy.browserEntries.size());
    EXPECT_EQ(own[0], copy.browserEntries[0].unit);
}

TEST(AdDialogCorrelation, updateCorrelationFindsEachPeakAndRebuildsTheBrowser)
{
    AdDialogCorrelation c = withData();
    c.browserEntries.clear();
    c.updateCorrelation();
    ASSERT_EQ(4u, c.browserEntries.size());
    const double peaks[] = {3.0, 0.5, 4.0, 6.0};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(peaks[i], c.browserEntries[i].unit->peak) << i;
}

// The record's correlation: one point, one curve per channel, lags up to a tenth of the record;
// scanning fields and bleach correction as the analysis is set.
TEST(AdDialogCorrelation, RecordCurvesFollowTheRecordAndTheAnalysis)
{
    const int64_t n = 20000;   // 0.2 s at 0.01 ms
    std::vector<short> a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        a[size_t(i)] = short(100 + (i * 7919) % 31);
        b[size_t(i)] = short(50 + (i * 104729) % 17);
        c[size_t(i)] = short(20 + (i % 5));
    }
    AdDialogCorrelation analysis;
    EXPECT_EQ(analysis.computeFromRecord({a.data(), nullptr}, n, 0.01, 0.2), 256);
    EXPECT_EQ(analysis.computeFromRecord({a.data()}, n, 0.0, 0.2), 256);
    ASSERT_EQ(analysis.computeFromRecord({a.data(), b.data(), c.data()}, n, 0.01, 0.2), 0);
    const auto& r = *analysis.computed;
    ASSERT_EQ(r.points.size(), 1u);
    ASSERT_EQ(r.points[0]->units.size(), 3u);
    const auto& u = *r.points[0]->units[0];
    EXPECT_LT(u.tau.back(), 20.0);
    EXPECT_GT(u.tau.back(), 19.0);
    EXPECT_EQ(u.intervals[0].seen, n);
    EXPECT_DOUBLE_EQ(u.fit.settings.fitTauFrom, u.tau.front());   // no range given: all lags
    EXPECT_TRUE(r.points[0]->hasFccsData());

    // Scanning: 100 lines of 200 samples, one trace step per line.
    analysis.scanning = true;
    analysis.lineCount = 100;
    analysis.settings.bleachCorrection = 1;
    ASSERT_EQ(analysis.computeFromRecord({a.data()}, n, 0.01, 0.2), 0);
    const auto& s = *analysis.computed;
    EXPECT_EQ(s.linesBinned, 99);   // the last line starts half a line late
    EXPECT_DOUBLE_EQ(s.points[0]->units[0]->tau[0], 2.0);
}

// Without a window to show it, the record's correlation takes the bleach switch from the
// analysis settings, and each computation feeds the record once.
TEST(AdDialogCorrelation, RecordCorrelationWithoutAWindowBleachesAsTheSettingsSay)
{
    const int64_t n = 20000;
    std::vector<short> a(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        a[size_t(i)] = short(400.0 * std::exp(-double(i) / 8000.0) + 100 + (i * 7919) % 31);
    for (int bleach : {1, 0}) {
        AdDialogCorrelation analysis;
        correlationParamSetDefaults(&analysis.settings);
        analysis.settingsTaken = true;
        analysis.settings.bleachCorrection = bleach;
        ASSERT_EQ(analysis.computeFromRecord({a.data()}, n, 0.01, 0.2), 0);
        const auto& r = *analysis.computed;
        EXPECT_EQ(r.host, nullptr);
        EXPECT_EQ(r.feeds, 1);
        EXPECT_EQ(r.isBleachCorrectionOn(), bleach != 0);
        EXPECT_EQ(r.points[0]->units[0]->fit.bleachFitted, bleach) << bleach;
        // Shown with no routine to show it, it is not fed again.
        analysis.showComputed(QStringLiteral("rec"));
        EXPECT_EQ(r.feeds, 1);
    }
}

namespace {

std::vector<short> recordSamples(int64_t n, int salt)
{
    std::vector<short> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        x[size_t(i)] = short(100 + salt + (i * 7919 + salt) % 31);
    return x;
}

} // namespace

// The stretch of the record that is correlated, from the analysis start and length (s) the
// analysis keeps: held to the record, a start at or past the end correlating nothing (256), and
// with scanning FCS the start back at the beginning of its line.
TEST(AdDialogCorrelation, TheAnalysedStretchIsHeldToTheRecord)
{
    const int64_t n = 20000;   // 0.2 s at 0.01 ms
    const std::vector<short> a = recordSamples(n, 0);
    struct Case {
        double start, length;
        bool scanning;
        int64_t first, count;
        statusT status;
    };
    const double nan = std::nan("");
    for (const Case& k : {Case{0, 0, false, 0, 20000, 0}, Case{0.05, 0, false, 5000, 15000, 0},
                          Case{0.05, 0.1, false, 5000, 10000, 0}, Case{0.15, 0.1, false, 15000, 5000, 0},
                          Case{0.00003, 0, false, 3, 19997, 0}, Case{0, 0.00007, false, 0, 7, 0},
                          Case{0.2, 0, false, 20000, 0, 256}, Case{1.0, 0.1, false, 20000, 0, 256},
                          Case{nan, nan, false, 0, 20000, 0}, Case{-1, -1, false, 0, 20000, 0},
                          // 100 lines of 200 samples: the start goes back to line 25.
                          Case{0.0501, 0.1, true, 5000, 10000, 0}, Case{0.0399, 0, true, 3800, 16200, 0}}) {
        AdDialogCorrelation analysis;
        analysis.analysisStartSec = k.start;
        analysis.analysisLengthSec = k.length;
        analysis.scanning = k.scanning;
        analysis.lineCount = 100;
        EXPECT_EQ(analysis.computeFromRecord({a.data()}, n, 0.01, 0.2), k.status) << k.start << " " << k.length;
        const auto& r = *analysis.computed;
        EXPECT_GE(r.time0, 0.0);
        EXPECT_GE(r.time1, 0.0);
        const auto range = r.analysedRange();
        EXPECT_EQ(range.first, k.first) << k.start << " " << k.length;
        EXPECT_EQ(range.count, k.count) << k.start << " " << k.length;
        if (!k.scanning && k.count > 1000) {
            EXPECT_EQ(r.points[0]->units[0]->intervals[0].seen, k.count);
            EXPECT_TRUE(r.isComplete());
            EXPECT_NEAR(r.maxLagMs(), k.count == n ? 20.0 : double(k.count) * 0.01 / 10, 1e-12);
        }
    }
}

// Moved, the analysis takes its record's correlation along, which then reads the samples, the
// data ID and the settings of the object it moved to (before, it kept the moved-from object as
// its owner and read it after it was gone).
TEST(AdDialogCorrelation, AMoveHandsTheRecordsCorrelationItsNewOwner)
{
    const int64_t n = 20000;
    const std::vector<short> a = recordSamples(n, 0), b = recordSamples(n, 5);
    auto source = std::make_unique<AdDialogCorrelation>();
    source->record.dataID = QStringLiteral("rec0042");
    ASSERT_EQ(source->computeFromRecord({a.data()}, n, 0.01, 0.2), 0);
    const std::vector<double> g = source->computed->points[0]->units[0]->g;
    AdDialogCorrelation moved(std::move(*source));
    source.reset();
    ASSERT_NE(moved.computed, nullptr);
    EXPECT_EQ(moved.computed->owner, &moved);
    EXPECT_EQ(moved.computed->dataName(), QStringLiteral("rec0042"));
    EXPECT_EQ(moved.computed->recompute(), 0);
    EXPECT_EQ(moved.computed->feeds, 2);
    EXPECT_EQ(moved.computed->points[0]->units[0]->g, g);

    auto other = std::make_unique<AdDialogCorrelation>();
    ASSERT_EQ(other->computeFromRecord({b.data()}, n, 0.01, 0.2), 0);
    *other = std::move(moved);
    AdDialogCorrelation::RecordCorrelation* rc = other->computed.get();
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->owner, other.get());
    EXPECT_EQ(moved.computed, nullptr);
    moved = AdDialogCorrelation();
    EXPECT_EQ(rc->recompute(), 0);
    EXPECT_EQ(rc->points[0]->units[0]->g, g);
    EXPECT_EQ(rc->pointValue(0, 0), double(std::accumulate(a.begin(), a.end(), int64_t(0))));
}

namespace {

// A window that starts the record's computation again while it is told the feed begins.
class ReenteringHost : public qv::ScanningFcsHost {
public:
    qv::CorrelationUI* correlation = nullptr;
    std::vector<statusT> nested;
    std::optional<int64_t> controlValue(int64_t) override { return std::nullopt; }
    void setControlText(int64_t, const QString&) override {}
    void startProgress() override
    {
        if (correlation)
            nested.push_back(correlation->recompute());
    }
    void stopProgress() override {}
    void showTrace(const TraceAxes&) override {}
    void hideTrace() override {}
};

} // namespace

// A computation asked for while one of the same correlation runs is refused as in use (-97) and
// computes nothing; the running one ends with its curves whole. (Before, the second laid the
// curves out again under the running feed, which then counted every sample twice.)
TEST(AdDialogCorrelation, AComputationInsideAnotherIsRefused)
{
    const int64_t n = 20000;
    const std::vector<short> a = recordSamples(n, 0);
    ReenteringHost host;
    AdDialogCorrelation analysis;
    ASSERT_EQ(analysis.computeFromRecord({a.data()}, n, 0.01, 0.2), 0);
    AdDialogCorrelation::RecordCorrelation& rc = *analysis.computed;
    const std::vector<double> g = rc.points[0]->units[0]->g;
    rc.host = &host;
    host.correlation = &rc;
    EXPECT_EQ(rc.recompute(), 0);
    EXPECT_EQ(host.nested, std::vector<statusT>{kErrPortInUse});
    EXPECT_EQ(rc.feeds, 2);
    EXPECT_FALSE(rc.recomputing);
    EXPECT_EQ(rc.points[0]->units[0]->intervals[0].seen, n);
    EXPECT_TRUE(rc.isComplete());
    EXPECT_EQ(rc.points[0]->units[0]->g, g);
    // Done, the next computation runs.
    host.correlation = nullptr;
    EXPECT_EQ(rc.recompute(), 0);
    EXPECT_EQ(rc.feeds, 3);
    rc.host = nullptr;
}

// The fits the A/D sweep draws over its channels were never filled, so the sweep never showed
// them: each feed of the record's correlation gives each channel the fit of its bleach
// correction, over the record's own sample index (the analysed stretch may start later), and
// tells the program, which redraws the A/D window.
TEST(AdDialogCorrelation, EachFeedGivesTheChannelsTheirBleachFitOverTheSampleIndex)
{
    const int64_t n = 20000;   // 0.2 s at 0.01 ms
    auto truth = [](double i) { return 100.0 + 300.0 * std::exp(-i / 6000.0); };
    std::vector<short> a(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)   // the truth and a spread of -15 ... 15 about it
        a[size_t(i)] = short(std::lround(truth(double(i))) + (i * 7919) % 31 - 15);
    int told = 0;
    AdDialogCorrelation::setFedRoutine([&told](AdDialogCorrelation&) { ++told; });
    struct Case {
        double startSec;
        int bleach;
        bool scanning;
        bool fitted;
    };
    for (const Case& k : {Case{0, 1, false, true}, Case{0.05, 1, false, true}, Case{0, 0, false, false},
                          Case{0, 1, true, false}}) {
        AdDialogCorrelation analysis;
        correlationParamSetDefaults(&analysis.settings);
        analysis.settingsTaken = true;
        analysis.settings.bleachCorrection = k.bleach;
        analysis.analysisStartSec = k.startSec;
        analysis.scanning = k.scanning;
        analysis.lineCount = 100;
        told = 0;
        ASSERT_EQ(analysis.computeFromRecord({a.data()}, n, 0.01, 0.2), 0) << k.startSec;
        EXPECT_EQ(told, 1) << k.startSec;
        EXPECT_FALSE(analysis.fits[1].valid) << "one channel only";
        ASSERT_EQ(analysis.fits[0].valid, k.fitted) << k.startSec << " " << k.bleach << " " << k.scanning;
        EXPECT_EQ(analysis.shownFit(0) != nullptr, k.fitted);
        if (!k.fitted)
            continue;
        const double first = k.startSec * 1e5;
        for (double i : {first + 500, (first + n) / 2, double(n) - 500})
            EXPECT_NEAR(analysis.fits[0].valueAt(i), truth(i), 4.0) << "start " << k.startSec << ", sample " << i;
        analysis.suppressCurves = true;
        EXPECT_EQ(analysis.shownFit(0), nullptr);
    }
    AdDialogCorrelation::setFedRoutine({});
}
