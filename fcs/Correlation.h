#pragma once
// The in-memory model of fluorescence correlation curves: the FCS unit (one curve G(tau) with
// its fit), the point (all curves of one measured spot), the correlation (a named set of
// points on one lag grid), the segment-mean correlation, and the averaging containers (mean of
// correlations, group of means). Every list owns its elements.
//
// All objects are driven by one command protocol (codes below): a command and its argument go
// down the ownership tree and each level acts on the codes it knows. Codes 5 and 6 write and
// read the tree as nested tagged, versioned records in little-endian order.

#include "fcs/CorrelationParam.h"
#include "fcs/correlationBlocks.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"
#include "core/textFormat.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

namespace scanfcs {
struct LagPoint;
struct LagUnit;
} // namespace scanfcs

class Correlation;
class CorrelationDivMean;
class CorrelationMean;
class CorrelationMulti;

namespace corr {

// Command codes of doCommand.
enum : int32_t {
    kCmdApplySettings = 0,   // CorrelationParam*
    kCmdMaxPeak = 1,         // double*: raised to the largest peak
    kCmdClearMarks = 2,
    kCmdFinishAverage = 3,   // int32_t*: number of curves summed
    kCmdCollectUnits = 4,    // std::vector<FcsUnit*>*
    kCmdWrite = 5,           // BlockBuffer*
    kCmdRead = 6,            // ReadPosition*
    kCmdMinFirstLag = 7,     // double*: lowered to the smallest positive first lag time
    kCmdMaxLastLag = 8,      // double*: raised to the largest last lag time
    kCmdSettingsAddress = 9, // CorrelationParam**: the last unit reached wins
    kCmdGroup = 10,          // GroupingContext*: copy or move the marked objects
    kCmdFlagMarked = 11,
    kCmdRemoveFlagged = 12,
    kCmdResetSums = 13,
    kCmdInvalidateMeans = 14,
    kCmdCountUnits = 15,     // int32_t*
    kCmdHasSeveralCurves = 16, // uint8_t*
    kCmdFirstPointHasFccs = 17, // uint8_t*
};

// What a fit answers besides 0 and 256: another fit of the unit was running (the Mac's "in use"
// code), and a fit stopped because its settings changed.
constexpr statusT kFitBusy = kErrPortInUse;
constexpr statusT kFitRestarted = -998;

// The FCS model G(tau) of the packed fit vector c under the settings p (tau in ms); p's
// componentSelector picks a term instead (0 G; 1-3 a component; 4 the extra-dimension
// component; 5 transport; 6 the sum S alone). `unused` is 0.
double fcsModelValue(const double* c, int unused, const CorrelationParam& p, double tau);
// The effective focal volume (um3) of the settings.
double fcsFocalVolume(const CorrelationParam& p);

// One record per lag of a computed curve: the estimator's running sums (correlationEstimators.h
// says which fields each binning mode uses). Zeroed at set-up apart from `mode` and `lag`.
struct FcsIntervalRec {
    double cur = 0;          // running sum of the current bin or window (channel A)
    double sumLead = 0;      // sum of the leading partners of the products
    double sumDirect = 0;    // sum of the direct partners; the first complete bin in mode 1
    double lagged = 0;       // the lagged window; the last complete bin in mode 1
    double products = 0;     // sum of the products
    double curB = 0;         // channel B: current bin or window
    double sumDirectB = 0;   // channel B: sum of the partners of the products
    double firstB = 0;       // channel B: first complete bin
    double laggedB = 0;      // channel B: last complete bin
    int32_t mode = 0;        // binning mode: 0, 1 or k > 1 (sliding windows of lag / k)
    int32_t lag = 0;         // in samples; the bin width in mode 1
    int64_t seen = 0;        // time steps offered to the record; 64 bits so long runs never wrap
};

// The argument of kCmdGroup: where marked objects go, and what the walk has passed through.
// The target is the list of groups of the window the rows were dropped on, with its current
// group and mean (either may be null: new ones are made in the list for each object dropped).
// `sameWindow`: the objects come from that same window, so each one copied leaves its old place
// (its removal flag is set; kCmdRemoveFlagged then takes it away).
struct GroupingContext {
    std::vector<std::unique_ptr<CorrelationMulti>>* targetGroups = nullptr;
    CorrelationMulti* currentGroup = nullptr;
    CorrelationMean* currentMean = nullptr;
    bool sameWindow = false;
    // Set by every unmarked object before it passes the command on.
    CorrelationMulti* visitedGroup = nullptr;
    CorrelationMean* visitedMean = nullptr;
    CorrelationDivMean* visitedCorrelation = nullptr;

    // The current group, else a new one appended to the target's list (the current group is
    // not changed: the next object dropped gets a new one too).
    CorrelationMulti* groupForDrop();
    // The current mean, else a new one appended to groupForDrop().
    CorrelationMean* meanForDrop();
};

// One correlation curve.
class FcsUnit {
public:
    uint64_t sampleCount = 0;        // time steps the estimators counted (record 0's `seen`)
    uint32_t storedSampleCount = 0;
    uint32_t storedPhotonCount = 0;
    std::vector<double> weights;
    std::vector<double> g;       // G(tau); while averaging, the running sum
    std::vector<double> tau;     // ms, ascending
    std::vector<double> sd;      // while averaging, the running sum of squares
    std::vector<FcsIntervalRec> intervals;   // empty for a unit read from a file
    RGBColor color{61440, 0, 0};
    double peak = 0;
    FcsFitRec fit;
    std::mutex lock;
    // The running sums of the samples the unit's sliding windows read back, kept by the
    // estimators from one block to the next (so a short block need not sum its whole look-back
    // again). Not copied: a copy, or a unit given other records, forms them again from the
    // samples before its next block.
    std::shared_ptr<void> windowHistory;

    FcsUnit() = default;
    FcsUnit(const FcsUnit& other);
    FcsUnit& operator=(const FcsUnit& other);
    virtual ~FcsUnit() = default;

    // Sizes the unit: n = taus' length when given, else the lag list's. `g` gets n zeros; with
    // taus, `tau` is a copy of them; without, `intervals` gets one zeroed record per lag and
    // tau[i] = lags[i] * dt. A given colour replaces `color`. The counters become 0.
    void setup(const std::vector<int32_t>* lags, const std::vector<double>* taus, int32_t binFactor,
               const RGBColor* color, double dt);

    // The photon and sample counts: from the first interval record when the unit was computed,
    // else the numbers read back from a file. The computed photon count is the counters' sum
    // truncated, in 64 bits: a long bright record sums past the 32 bits a file stores.
    int64_t photonCount() const;
    uint64_t sampleCountOf() const;
    // peak = the largest value of g (0 when empty).
    void updatePeak();
    // The unit level of the command protocol.
    int64_t doCommand(int32_t code, void* arg);
    // Releases the curve buffers (the unit then holds no data).
    void release();

    // ---- fit (fcsUnitFit.cpp); the unit's settings are fit.settings ----
    // Fits the curve over the settings' lag range fitTauFrom..fitTauTo: 0; 256 with no values,
    // fewer than six points in the range or no start that fitted; kFitBusy, without fitting,
    // when another fit of this unit was running (the call waits for it to end).
    statusT fitRange();
    // Every combination of start values over points first..last: 0, 256, or kFitRestarted when
    // the settings changed meanwhile.
    virtual statusT fitStarts(int64_t first, int64_t last);
    // One weight per point of first..last (weights): 1/sigma², sigma the local scatter of the
    // curve about its own unweighted fit, relative to the typical one; all 1 when that fit fails
    // or shows no scatter.
    void computeFitWeights(int64_t first, int64_t last);
    // The fit report (see the .cpp for the lines); the two FCCS strings are unused here. With
    // `lagsInFrames` (lags counted in frames of an image whose frames have no times) the diffusion
    // times are labelled "[frame]" and no diffusion coefficient is given ("-", without a unit):
    // there is no time base to give one in µm²/s.
    virtual void appendFitText(AttributedString& out, int headerMode, const QString& fieldSep, const QString& colonSep,
                               const QString& blockSep, const QString& fccsA, const QString& fccsB,
                               const QString& tauSym, const QString& microSym, const QString& etaSym,
                               const QString& diffUnit, bool lagsInFrames);
    // The report with Unicode or ASCII symbols, and the rms line.
    void appendFitTextWithUnits(AttributedString& out, int headerMode, const QString& fieldSep,
                                const QString& colonSep, const QString& blockSep, const QString& fccsA,
                                const QString& fccsB, bool unicode, bool lagsInFrames = false);
    // "tau [ms]\tG\n" ("tau [frame]" with `lagsInFrames`: lags counted in frames of an image
    // whose frames have no times) and one "%f\t%f\n" line per point.
    QString curveText(bool lagsInFrames = false) const;
    // Asks a running fit to start again with the current settings (any thread).
    void requestRefit();

    // The curves a plot shows of the unit: the data (divided by the normalisation value when
    // asked: g0 when fitted, else the peak) with its deviations, and, when fitted, the component
    // curves (when there is more than one term), the total fit and the residual. Fits first when
    // asked and a refit is requested.
    struct DrawnCurves {
        std::vector<double> data;
        // `sd` at every lag of the data, scaled as the data are, so that a band of them lies
        // around the drawn values; empty when the unit holds no deviation per lag.
        std::vector<double> deviations;
        std::vector<std::vector<double>> components;
        std::vector<bool> negativeFraction;   // per component: its fraction came out negative
        std::vector<double> fit;
        std::vector<double> residual;
        // FCCS: the model's green, red and cross curves (then `fit` and `residual` stay empty).
        std::vector<std::vector<double>> fccsFits;
    };
    virtual DrawnCurves drawnCurves(bool normalize, bool fitIfRequested);
    // A refit is asked for and no fit result is held: a curve read back with its results
    // keeps them until its settings change (applying settings clears `fitted`).
    bool needsFit() const;
    // g0 when fitted, else the peak.
    double normalisationValue() const { return fit.fitted ? fit.g0 : peak; }

protected:
    // The data curve and its deviations, divided by the normalisation value when asked; the
    // factor the values were multiplied by.
    double dataCurve(bool normalize, DrawnCurves& out) const;

private:
    // fitStarts of this class, the offset G-inf allowed below 0 or held at 0 or above.
    statusT fitAllStarts(int64_t first, int64_t last, bool offsetBelowZero);

public:
};

// The fitted values of a fit record packed into the fit vector of its settings (the order of
// fcsModelValue); returns how many.
int packFitParams(const CorrelationParam& settings, const FcsFitRec& f, double* out);

class FccsModel;

// The cross-correlation unit of a point: references to the two curves it crosses (not owned),
// green (channel 0) and red (channel 1), and the FCCS model of its last fit (fccsUnitFit.cpp).
class FccsUnit : public FcsUnit {
public:
    FcsUnit* unit1 = nullptr;
    FcsUnit* unit2 = nullptr;
    std::unique_ptr<FccsModel> model;
    int64_t fitFirst = 0;
    int64_t fitLast = -1;
    double scaleRed = 1;     // bring the red and cross curves to the size of the green one
    double scaleCross = 1;

    FccsUnit();
    FccsUnit(const FccsUnit& other);
    FccsUnit& operator=(const FccsUnit& other);
    ~FccsUnit() override;

    // One minimisation per start combination (first diffusion times, and the red brightness
    // when it is fitted with the cross-talk model), in parallel; the best is kept. 0 or 256.
    statusT fitStarts(int64_t first, int64_t last) override;
    // Fits this copy from the model's start vector with the settings' minimiser.
    void fitOneStart();
    // With a model, the data and the model's three curves at every lag (divided by g0 when
    // fitted, else the peak, when normalising); without one, the plain FCS curves.
    DrawnCurves drawnCurves(bool normalize, bool fitIfRequested) override;
    // The FCCS report: concentrations, ratios, amplitudes and diffusion times of the model, in
    // the curves' colours; without a model the three plain fits. concOpen and concClose enclose a
    // concentration that follows an amplitude.
    void appendFitText(AttributedString& out, int headerMode, const QString& fieldSep, const QString& colonSep,
                       const QString& blockSep, const QString& concOpen, const QString& concClose,
                       const QString& tauSym, const QString& microSym, const QString& etaSym,
                       const QString& diffUnit, bool lagsInFrames) override;
};

// All curves of one spot.
class Point {
public:
    std::vector<std::unique_ptr<FcsUnit>> units;
    FccsUnit cross;
    uint8_t marked = 0;
    bool removeFlag = false;   // the list node's mark for removal (commands 11 and 12)

    Point() = default;
    Point(const Point& other);

    bool hasFccsData() const { return !cross.g.empty(); }
    // Units for nUnits segments; with two or more units and `cross` on, unit 0 and 1 get their
    // cross colours and the cross unit is set up too, else its buffers are released.
    void layout(int64_t nUnits, bool cross, const std::vector<int32_t>* lags, const std::vector<double>* taus,
                int32_t binFactor, double dt, const RGBColor* color);
    int64_t doCommand(int32_t code, void* arg, bool* nodeFlag);

private:
    void groupInto(GroupingContext& ctx, bool* nodeFlag);
};

// One point of a scanning-FCS stream as curves: each channel's lag curve (the lags times the
// sample interval, in ms) and, with two channels, their cross curve; `finish` gives each curve
// its sample count and colour (index: the channel, -1 for the cross curve) before its peak is
// found.
std::unique_ptr<Point> pointFromLagPoint(
    const scanfcs::LagPoint& from, double sampleIntervalMs,
    const std::function<void(FcsUnit& curve, const scanfcs::LagUnit& from, int index)>& finish);

} // namespace corr

class Correlation {
public:
    std::vector<std::unique_ptr<corr::Point>> points;
    std::vector<std::unique_ptr<corr::FcsUnit>> crossUnits;
    QString name;

    Correlation() = default;
    // Deep copies of the points; the name is the source's dataName; no cross units.
    Correlation(const Correlation& other);
    Correlation& operator=(const Correlation&) = delete;
    virtual ~Correlation() = default;

    virtual bool isCorrelationOn() const { return true; }
    // Null string by default: the point has no name of its own.
    virtual QString pointName(int64_t index) const;
    virtual std::vector<std::unique_ptr<corr::Point>>& pointList() { return points; }
    virtual std::vector<std::unique_ptr<corr::FcsUnit>>& unitList() { return crossUnits; }
    virtual QString dataName() const { return name; }
    virtual bool isRecomputable() const { return true; }
    virtual RGBColor defaultColor(int64_t index) const;
    virtual double pointValue(int64_t point, int64_t unit) const;

    // Lays the correlation out (see the .cpp). dt and maxLag in ms.
    void setup(int64_t nPoints, int64_t nSegments, const std::vector<double>* taus, int32_t binFactor,
               const std::vector<RGBColor>* colors, bool cross, double dt, double maxLag);
    // The lag grid of setup when no lag times are given: about 100 lags per decade from 1.
    static std::vector<int32_t> lagGrid(double dt, double maxLag);

    // The mean and standard deviation of the correlations of `list`: 0, 256 for an empty list,
    // 266 with the mismatch stored as the error text.
    statusT averageOf(const std::vector<Correlation*>& list, bool normalize);

    virtual int64_t doCommand(int32_t code, void* arg);

protected:
    int64_t commonTail(int32_t code, void* arg);
    statusT readCorrelation(corr::ReadPosition& in);
};

// A correlation divided into segments, with the mean over them beside it.
class CorrelationDivMean : public Correlation {
public:
    double time0 = 0;
    double time1 = 0;
    uint64_t segmentIndex = 0;
    Correlation mean;
    std::vector<std::unique_ptr<Correlation>> segments;
    std::vector<Correlation*> segmentList;   // entry 0 is the object itself
    uint8_t marked = 0;
    bool removeFlag = false;
    // The stream feed (correlationEstimators.cpp): seconds skipped at the start, seconds per
    // segment (<= 0: one curve for the whole stream) and the time steps offered so far.
    double startSkip = 0;
    double segmentLength = 0;
    int64_t samplesSeen = 0;

    CorrelationDivMean();
    CorrelationDivMean(const CorrelationDivMean& other);

    std::vector<std::unique_ptr<corr::Point>>& pointList() override;
    std::vector<std::unique_ptr<corr::FcsUnit>>& unitList() override;
    virtual uint64_t segmentNumber() const { return segmentIndex; }

    // Empties the object: points, cross units, segments and the mean's curves.
    void clear();
    // The mean over the segments (the last one left out when it is much shorter).
    void calcMean();

    // Feeds a block of a sample stream: the start skip, then the segments (a new one whenever the
    // current one holds segmentLength), then the estimators. The sample of point i, channel k,
    // step t is at base + t * sampleStride + i * pointStride + k * channelOffset; blocks of one
    // stream continue one another in memory (lagged partners are read before `base`).
    // 0; -108 when no new segment could be made (the rest of the block is not counted).
    statusT addCurveInt16(const int16_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                          int64_t pointStride);
    statusT addCurveInt32(const int32_t* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                          int64_t pointStride);
    statusT scanningFcsAddCurve(const float* base, int64_t count, int64_t sampleStride, int64_t channelOffset,
                                int64_t pointStride);

    int64_t doCommand(int32_t code, void* arg) override { return doCommand(code, arg, nullptr); }
    int64_t doCommand(int32_t code, void* arg, bool* nodeFlag);

private:
    void dispatch(int32_t code, void* arg);
};

// Base of a mean and of a group of means.
class MeanT {
public:
    class Mean : public Correlation {
    public:
        Mean() = default;
        Mean(const Mean& other) : Correlation(other) {}
    };

    uint8_t valid = 0;
    uint8_t expanded = 1;
    uint8_t marked = 0;
    uint8_t normalize = 0;
    Mean mean;
    bool removeFlag = false;

    MeanT() = default;
    MeanT(const MeanT& other);
    virtual ~MeanT() = default;
    virtual void collect(std::vector<Correlation*>& list) = 0;
    // Averages the members into `mean` and names it.
    void update(bool normalize);
};

// A mean of several correlations (copies).
class CorrelationMean : public MeanT {
public:
    std::vector<std::unique_ptr<CorrelationDivMean>> items;

    CorrelationMean() = default;
    CorrelationMean(const CorrelationMean& other);
    void collect(std::vector<Correlation*>& list) override;
    void append(std::unique_ptr<CorrelationDivMean> c);
    int64_t doCommand(int32_t code, void* arg, bool* nodeFlag);

private:
    void groupInto(corr::GroupingContext& ctx, bool* nodeFlag);
};

// A group of means.
class CorrelationMulti : public MeanT {
public:
    std::vector<std::unique_ptr<CorrelationMean>> items;
    uint8_t enabled = 0;

    CorrelationMulti() = default;
    CorrelationMulti(const CorrelationMulti& other);
    void collect(std::vector<Correlation*>& list) override;
    void append(std::unique_ptr<CorrelationMean> m);
    int64_t doCommand(int32_t code, void* arg, bool* nodeFlag);

private:
    void groupInto(corr::GroupingContext& ctx, bool* nodeFlag);
};

} // namespace qv
