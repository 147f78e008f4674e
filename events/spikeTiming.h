#pragma once
// Spike timing: how two spike trains (or one train with itself) are related.
//
// A SpikeTimingUnit holds the spike times of one train (an autocorrelation unit, `single`) or
// of a pair of trains, and computes from them a correlogram of spike-time differences, the
// spike counts of each train per time bin and significance statistics (peak window, z-test,
// resampling tests, autocorrelation test). A SpikeTimingSum owns child units and pools them.
//
// All times are in seconds. The settings panel of the browser shows milliseconds.
// Window-free: the browser and its window live in view/.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "core/arrayT.h"
#include "core/cstring.h"
#include "core/linkListT.h"
#include "core/listT.h"
#include "core/qvStatus.h"

// Running sums over spike-time differences: sum, count and sum of squares.
struct IntervalAccumulator {
    double sum = 0;
    int64_t count = 0;
    double sumOfSquares = 0;
};

// Spike counts of one train per time bin, kept as the bins that hold spikes (in bin order) and
// their counts: a long recording in fine bins has far more bins than spikes, and its memory
// follows the spikes, not the recording's length.
class BinnedTimeEvents {
public:
    int maxCount = 0;     // largest count (0 for no bins)
    float poissonP = 0;   // Poisson goodness-of-fit probability of the counts

    BinnedTimeEvents() = default;
    // A copy without the storage for the counts has no bins; the two numbers are copied.
    BinnedTimeEvents(const BinnedTimeEvents& o) { *this = o; }
    // Keeps the old counts when the storage cannot be had; the two numbers are copied.
    BinnedTimeEvents& operator=(const BinnedTimeEvents& o);

    // The number of bins, held or empty.
    int64_t count() const { return bins_; }
    // The count of bin i (0 outside the bins).
    int at(int64_t i) const;
    // `bins` bins, all empty; maxCount and poissonP stay.
    void resize(int64_t bins);
    // Sets the count of one bin inside the bins (0 empties it); maxCount and poissonP stay.
    void set(int64_t i, int c);
    // Appends the bins of `o` after these (a sum's trains joined end to end); maxCount and
    // poissonP stay. False, with nothing changed, when the storage cannot be had.
    bool append(const BinnedTimeEvents& o);
    // The bins that hold spikes, in bin order, and their counts.
    int64_t heldCount() const { return int64_t(at_.size()); }
    const int64_t* heldBins() const { return at_.data(); }
    const int* heldCounts() const { return n_.data(); }
    // Every bin's count into `out` (count() values). False when the memory cannot be had.
    bool toDense(std::vector<int>& out) const;

    // bins = int(duration / binWidth); each time t counts at int(t / binWidth) when inside.
    void bin(const arrayT<double>& times, double duration, double binWidth);
    // Chi-square goodness of fit of the count histogram against a Poisson distribution of the
    // same mean, the cells 0, 1, .. spikes up to the first expecting less than one bin, the last
    // cell the tail (k and more spikes); 0 when no bin holds more than one spike.
    float poissonFitProbability() const;
    int64_t sum() const;
    // The same test on a histogram of counts (observed[k] bins hold k spikes, k up to m) of n bins
    // holding `total` spikes.
    static float poissonFit(const std::vector<double>& observed, int64_t n, int64_t total, int m);

private:
    int64_t bins_ = 0;
    std::vector<int64_t> at_;   // the bins that hold spikes, ascending
    std::vector<int> n_;        // their counts, each above 0
};

// A float trace that copies share: copying or sharing takes a reference to the same values;
// resize gives the trace values of its own (kept up to the new size), so writers resize first.
class SharedFloatTrace : public mutableArrayT<float> {
public:
    SharedFloatTrace() = default;
    SharedFloatTrace(const SharedFloatTrace& o) : mutableArrayT<float>(), p_(o.p_) {}
    SharedFloatTrace& operator=(const SharedFloatTrace& o)
    {
        p_ = o.p_;
        return *this;
    }
    float* data() const override { return p_ ? p_->data() : nullptr; }
    int64_t count() const override { return p_ ? p_->count() : 0; }
    int resize(int64_t n, bool zeroFill = false) override
    {
        if (n <= 0) {
            p_.reset();
            return 0;
        }
        auto own = std::make_shared<heapT<float>>();
        if (own->resize(n, zeroFill) != 0)
            return -108;
        const int64_t keep = std::min(n, count());
        if (keep > 0)
            std::copy(data(), data() + keep, own->data());
        p_ = std::move(own);
        return 0;
    }
    // Takes the same values as `values` (null: none).
    void share(std::shared_ptr<heapT<float>> values) { p_ = std::move(values); }
    // Whether both hold the very same values.
    bool sharesWith(const SharedFloatTrace& o) const { return p_ && p_ == o.p_; }

private:
    std::shared_ptr<heapT<float>> p_;
};

class SpikeTimingUnit {
public:
    struct PeakWindowT {
        const heapT<float>* source = nullptr; // the correlogram it summarises
        int bins = 0;                          // N
        int windowBins = 0;                    // J
        float total = 0;                       // T: sum of all bins
        double excess = 0;
        double baseline = 0;
        int start = -1;                        // first and last window bin; -1 when none
        int end = -1;

        // Recomputes J, T, excess and baseline for the window s..e (clamped to the bins).
        void summarize(int s, int e);
        // Critical values of the excess at the 5 % and 1 % levels (0 when N < 1 or T <= 0).
        void criticalValues(double* cv5, double* cv1) const;
        QString tableLine() const;
        QString shortLine() const;
    };

    struct CorrelogramT {
        BinnedTimeEvents binnedA;
        BinnedTimeEvents binnedB;
        heapT<float> counts;
        float linFrom = 0;
        float linWidth = 1.0f;
        int indexOffset = 0;
        int binCount = 1;
        int decadeLow = 0;
        int decadeHigh = 0;
        int logScale = 0;
        double rangeFrom = 0;
        double rangeTo = 0;
        double binWidth = 0;
        double minInterval = 0;
        int zeroIndex = 0;
        float maxCount = 0;
        int testMethod = 0;
        heapT<float> pValues;
        PeakWindowT window;

        CorrelogramT() { window.source = &counts; }
        CorrelogramT(const CorrelogramT& o) : CorrelogramT() { *this = o; }
        // Copies results and settings; the linear layout fields and the test method stay.
        CorrelogramT& operator=(const CorrelogramT& o);
        void reset();

        void findPeakWindow();
        void zTest();
        // Resampled p-values of the peak window's bins: `iterations` resamplings, each drawn
        // from a stream of its own seeded from one run seed (`seed`, or the next draw of the
        // program's resampling sequence when null), so the values do not depend on `workers`
        // (0: one per usable processor) or on their timing.
        void bootstrapTest(int iterations, bool mixed, bool xOnly, unsigned workers = 0,
                           const uint64_t* seed = nullptr);
        void autocorrelationTest(int lags);
    };

    double duration = 0;
    listT<double> timesA{1000, 1000};
    listT<double> timesB{1000, 1000};
    // The spike-time differences the unit holds itself: those of a unit read from a file without
    // spike times, which its correlogram is binned from. A computation from the spike times
    // bins and counts its pairs on the way without keeping them (`countedPairs`); whoever needs
    // them gets them from collectIntervals.
    listT<float> intervals{1000, 1000};
    // The pairs the last computation counted from the spike times (within 1 s); -1 when none
    // did, and `intervals` then holds the unit's differences.
    int64_t countedPairs = -1;
    cstring name1, name2, name3;
    uint8_t single = 0;
    uint8_t dirty = 0;
    uint8_t continuous = 0;
    // The times count frames of an image whose frames have no times: a frame is held as a
    // thousandth of the unit, so what is shown in milliseconds reads frames. Not stored in the
    // ".spike" file, which keeps the times as they are held.
    uint8_t countsFrames = 0;
    double sampleInterval = 0;
    // The continuous traces; units made from the same rows share them.
    SharedFloatTrace traceA, traceB;
    double meanA = 0, meanB = 0, sdA = 0, sdB = 0;
    CorrelogramT correlogram;
    cstring label;

    SpikeTimingUnit() = default;
    SpikeTimingUnit(const SpikeTimingUnit& source) { *this = source; }
    SpikeTimingUnit& operator=(const SpikeTimingUnit& o);
    virtual ~SpikeTimingUnit() = default;

    // The pairs of the last computation from the spike times, else the held differences.
    virtual int64_t pairCount() const;
    // Recomputes when dirty or when a setting differs. range: {from, to} in seconds.
    virtual void calc(int logScale, const double range[2], int testMethod, double binWidth, double minInterval);
    // "source[A]" or "source[A-B]".
    virtual QString name() const;
    // Adds the intervals inside the record's range (only those of significant bins when asked).
    virtual void accumulateIntervals(IntervalAccumulator& acc, bool significantOnly, const CorrelogramT& record) const;

    // Every difference of the collection rule (within 1 s, in the order of A and within it of B)
    // into `out`: collected again from the spike times as the last computation thinned them when
    // that computation counted them, else the held `intervals`. The memory is the caller's: a
    // long recording has hundreds of millions.
    void collectIntervals(listT<float>& out) const;
    // No held differences and no counted pairs.
    void clearIntervals();

    // Replaces names and spike times; name3/timesB null make a single unit. 0.
    int set(const char* n1, const char* n2, const char* n3, const listT<double>* a, const listT<double>* b,
            double dur);
    void calcCorrelogram(int logScale, const double range[2], int testMethod, double binWidth, double minInterval);
    void runTests(int testMethod);

    // Report texts: 0 row text, 1 excess and short line, 2 short line, 3 full report.
    QString text(int mode) const;
    // Computes the unit with these settings, then hands its correlogram to Igor Pro as the float
    // wave `waveName` (x in msec, or in frames for a unit that counts frames) shown as a bar graph and, when probabilities exist, the counts
    // of the bins significant at 5 % and at 1 % as 32-bit integer waves (the name's last letter
    // made "R" and "P") appended to it. 0, or the first failing step's status.
    statusT exportToIgor(int logScale, const double range[2], const QString& waveName, int testMethod,
                         double binWidth, double minInterval);
};

class SpikeTimingSum : public SpikeTimingUnit {
public:
    // The owning list of child units; every change marks the sum dirty.
    class ChildrenT : public linkListT<SpikeTimingUnit> {
    public:
        explicit ChildrenT(SpikeTimingSum* owner) : owner_(owner) {}
        ChildrenT(const ChildrenT&) = delete;
        ChildrenT& operator=(const ChildrenT&) = delete;
        void changed() override
        {
            if (owner_)
                owner_->dirty = 1;
        }

    private:
        SpikeTimingSum* owner_;
    };

    listT<SpikeTimingUnit*> cache{0, 1000}; // children in the order of the last computation
    uint8_t expanded = 0;
    ChildrenT children{this};

    SpikeTimingSum() = default;
    // Unit data, cache pointers, the expanded flag and deep copies of the children.
    SpikeTimingSum(const SpikeTimingSum& source);
    SpikeTimingSum& operator=(const SpikeTimingSum&) = delete;
    ~SpikeTimingSum() override;

    int64_t pairCount() const override;
    void calc(int logScale, const double range[2], int testMethod, double binWidth, double minInterval) override;
    QString name() const override;
    void accumulateIntervals(IntervalAccumulator& acc, bool significantOnly, const CorrelogramT& record) const override;
};

using SpikeTimingSumListT = linkListT<SpikeTimingSum>;

// Replaces target's children by copies of source's. 0.
int copyChildren(SpikeTimingSum::ChildrenT& target, const SpikeTimingSum::ChildrenT& source);
// Removes the marked children; a sum left with one child takes over its data and drops it.
void pruneMarkedChildren(SpikeTimingSum& sum);
// Clears every mark of the list's sums and of their children.
void clearSpikeTimingMarks(SpikeTimingSumListT& sums);

// Row order of the browser's sums by their labels ("[a]b-c"); `variantOn` is the state of the
// row-order check box. Negative, 0 or positive.
int compareSpikeTimingLabels(const char* a, const char* b, bool variantOn);

// -1, 0, 1 for ascending order of doubles.
int compareDoubles(double a, double b);

// Largest and smallest element of a float array (0 when empty); the first extreme's index
// goes to indexOut when given.
float maxValue(const arrayT<float>& array, int64_t* indexOut = nullptr);
float minValue(const arrayT<float>& array, int64_t* indexOut = nullptr);

// Display measures of the browser's cells.
// Critical excess at level alpha of a peak window.
double criticalExcess(const SpikeTimingUnit::PeakWindowT& window, double alpha);
// Coincidence score over 100 windows; 266 with "Number of spikes too small (< 6)." stored.
int coincidenceScore(const SpikeTimingUnit& unit, double* z, double* ratio);
// Upper-tail chi-square probability with one degree of freedom of two counts against an even split.
double spikeTimingChiSquareP(double left, double right, double expectedPerSide);

// The unit that the times of `unit` are shown in: "ms", or "frame" when they count frames.
const char* spikeTimingTimeUnit(const SpikeTimingUnit& unit);

// The report names of the test methods 1..4; "" for others.
const char* spikeTimingTestName(int method);
