#include "fcs/Correlation.h"

#include "fcs/lagCorrelator.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace qv {
namespace corr {

namespace {

// The head of every stored block: its tag, then its record version. 0; 256 for another tag or
// a block cut short; a version newer than this program writes marks the read as too new and
// answers the message status.
statusT readBlockHead(ReadPosition& in, uint32_t tag, double newest, double* versionRead = nullptr)
{
    uint32_t stored = 0;
    if (!in.get(stored) || stored != tag)
        return kErrGeneral;
    double version = 0;
    if (!in.get(version))
        return kErrGeneral;
    if (versionRead)
        *versionRead = version;
    if (version > newest) {
        in.state->tooNew = true;
        return kErrMessage;
    }
    return 0;
}

// What a whole read answers: 0, the message status for a record too new to read, else 256.
statusT readEndStatus(const ReadPosition& in)
{
    return in.stopped() ? (in.state->tooNew ? kErrMessage : kErrGeneral) : 0;
}

// Takes the items flagged for removal out of a mean's list; the mean is computed again when
// any went, and the list node above is flagged when the list is empty.
template <class Items>
void removeFlaggedItems(Items& items, uint8_t& valid, bool* nodeFlag)
{
    if (std::erase_if(items, [](const auto& item) { return item->removeFlag; }) > 0)
        valid = 0;
    if (nodeFlag && items.empty())
        *nodeFlag = true;
}

// A copy for another place: the marks of the rows that chose the original stay behind, so a
// copy that the walk reaches later is never copied again.
template <class T>
std::unique_ptr<T> markFreeCopy(T& original)
{
    auto copy = std::make_unique<T>(original);
    copy->doCommand(kCmdClearMarks, nullptr, nullptr);
    return copy;
}

// Smallest stored sizes of the sequential records, to bound counts read from a file before
// anything is allocated for them.
constexpr double kMinUnitRecord = 22;       // tag, version, colour, gBytes (the counts came in 1.1)
constexpr double kMinPointRecord = 20;      // tag, version, unit count, FCCS flag
constexpr double kMinCorrelationRecord = 32;
constexpr double kMinFramedBlock = 8;

bool countFits(ReadPosition& in, double count, double minBytes)
{
    if (count * minBytes > double(in.left())) {
        in.state->damaged = true;
        return false;
    }
    return true;
}

// Reads n doubles after a byte count; leftover bytes of the count are passed over.
bool readDoubles(ReadPosition& in, uint32_t byteCount, std::vector<double>& out)
{
    if (byteCount > in.left()) {
        in.state->damaged = true;
        return false;
    }
    out.resize(byteCount / 8);
    if (!out.empty() && !in.take(out.data(), out.size() * 8))
        return false;
    return in.skip(byteCount % 8);
}

double maxOf(const std::vector<double>& v)
{
    if (v.empty())
        return 0;
    return *std::max_element(v.begin(), v.end());
}

} // namespace

// ---- unit ------------------------------------------------------------------------------------

FcsUnit::FcsUnit(const FcsUnit& o)
    : sampleCount(o.sampleCount), storedSampleCount(o.storedSampleCount), storedPhotonCount(o.storedPhotonCount),
      weights(o.weights), g(o.g), tau(o.tau), sd(o.sd), intervals(o.intervals), color(o.color), peak(o.peak),
      fit(o.fit)
{
}

FcsUnit& FcsUnit::operator=(const FcsUnit& o)
{
    if (this == &o)
        return *this;
    sampleCount = o.sampleCount;
    storedSampleCount = o.storedSampleCount;
    storedPhotonCount = o.storedPhotonCount;
    weights = o.weights;
    g = o.g;
    tau = o.tau;
    sd = o.sd;
    intervals = o.intervals;
    color = o.color;
    peak = o.peak;
    fit = o.fit;
    windowHistory.reset();
    return *this;
}

void FcsUnit::setup(const std::vector<int32_t>* lags, const std::vector<double>* taus, int32_t binFactor,
                    const RGBColor* c, double dt)
{
    const size_t n = taus ? taus->size() : lags ? lags->size() : 0;
    g.assign(n, 0.0);
    tau.resize(n);
    windowHistory.reset();
    if (!taus) {
        intervals.assign(n, FcsIntervalRec{});
        for (size_t i = 0; i < n; ++i) {
            intervals[i].mode = binFactor;
            intervals[i].lag = (*lags)[i];
            tau[i] = double((*lags)[i]) * dt;
        }
    } else {
        tau = *taus;
    }
    if (c)
        color = *c;
    sampleCount = 0;
    storedSampleCount = 0;
    storedPhotonCount = 0;
}

int64_t FcsUnit::photonCount() const
{
    if (intervals.empty())
        return storedPhotonCount;
    const FcsIntervalRec& r = intervals.front();
    return saturatingTrunc<int64_t>(r.cur + r.sumLead + r.lagged);
}

uint64_t FcsUnit::sampleCountOf() const { return intervals.empty() ? storedSampleCount : sampleCount; }

void FcsUnit::updatePeak() { peak = maxOf(g); }

void FcsUnit::release()
{
    g.clear();
    tau.clear();
    sd.clear();
    weights.clear();
    intervals.clear();
    peak = 0;
}

namespace {

void writeUnit(BlockBuffer& out, const FcsUnit& u)
{
    out.put<uint32_t>(1);
    out.put<double>(2.0);
    out.put<uint16_t>(u.color.red);
    out.put<uint16_t>(u.color.green);
    out.put<uint16_t>(u.color.blue);
    out.put<uint32_t>(uint32_t(u.g.size() * 8));
    out.put(u.g.data(), u.g.size() * 8);
    // The stored counts are 32-bit: a longer run, or more photons, is stored as the largest count.
    out.put<uint32_t>(uint32_t(std::min<uint64_t>(u.sampleCountOf(), UINT32_MAX)));
    out.put<uint32_t>(uint32_t(std::clamp<int64_t>(u.photonCount(), 0, UINT32_MAX)));
    out.put<uint32_t>(uint32_t(u.tau.size() * 8));
    out.put(u.tau.data(), u.tau.size() * 8);
    writeFitRecord(out, u.fit);
}

statusT readUnit(ReadPosition& in, FcsUnit& u)
{
    double version = 0;
    if (const statusT st = readBlockHead(in, 1, 2.0, &version); st != 0)
        return st;
    in.get(u.color.red);
    in.get(u.color.green);
    in.get(u.color.blue);
    uint32_t gBytes = 0;
    in.get(gBytes);
    if (!readDoubles(in, gBytes, u.g))
        return kErrGeneral;
    u.updatePeak();
    if (version >= 1.1) {
        in.get(u.storedSampleCount);
        in.get(u.storedPhotonCount);
    }
    if (version >= 2.0) {
        uint32_t tauBytes = 0;
        in.get(tauBytes);
        if (!readDoubles(in, tauBytes, u.tau))
            return kErrGeneral;
        return readFitRecord(in, u.fit);
    }
    return in.stopped() ? kErrGeneral : 0;
}

} // namespace

int64_t FcsUnit::doCommand(int32_t code, void* arg)
{
    switch (code) {
    case kCmdApplySettings:
        if (arg)
            fit.settings = *static_cast<const CorrelationParam*>(arg);
        fit.fitted = 0;
        fit.refitRequested = 1;
        break;
    case kCmdMaxPeak: {
        auto* v = static_cast<double*>(arg);
        if (peak > *v)
            *v = peak;
        break;
    }
    case kCmdFinishAverage: {
        const double n = *static_cast<int32_t*>(arg);
        sd.resize(g.size(), 0.0);
        for (size_t i = 0; i < g.size(); ++i) {
            // A mean of a single curve has no spread.
            sd[i] = n > 1 ? std::sqrt(std::max(0.0, (sd[i] - g[i] * g[i] / n) / (n - 1))) : 0.0;
            g[i] = n > 0 ? g[i] / n : 0.0;
        }
        updatePeak();
        break;
    }
    case kCmdCollectUnits:
        static_cast<std::vector<FcsUnit*>*>(arg)->push_back(this);
        break;
    case kCmdWrite:
        writeUnit(*static_cast<BlockBuffer*>(arg), *this);
        break;
    case kCmdRead:
        return readUnit(*static_cast<ReadPosition*>(arg), *this);
    case kCmdMinFirstLag: {
        auto* v = static_cast<double*>(arg);
        if (!tau.empty() && tau[0] > 0 && tau[0] < *v)
            *v = tau[0];
        break;
    }
    case kCmdMaxLastLag: {
        auto* v = static_cast<double*>(arg);
        if (!tau.empty() && tau.back() > *v)
            *v = tau.back();
        break;
    }
    case kCmdSettingsAddress:
        *static_cast<CorrelationParam**>(arg) = &fit.settings;
        break;
    case kCmdResetSums:
        std::fill(g.begin(), g.end(), 0.0);
        sd.assign(g.size(), 0.0);
        break;
    case kCmdCountUnits:
        *static_cast<int32_t*>(arg) += 1;
        break;
    default:
        break;
    }
    return 0;
}

// ---- point -----------------------------------------------------------------------------------

Point::Point(const Point& o) : cross(o.cross), marked(o.marked)
{
    for (const auto& u : o.units)
        units.push_back(std::make_unique<FcsUnit>(*u));
    // The copy crosses its own curves, never the source's.
    cross.unit1 = units.size() > 0 ? units[0].get() : nullptr;
    cross.unit2 = units.size() > 1 ? units[1].get() : nullptr;
}

void Point::layout(int64_t nUnits, bool crossOn, const std::vector<int32_t>* lags, const std::vector<double>* taus,
                   int32_t binFactor, double dt, const RGBColor* color)
{
    units.clear();
    for (int64_t k = 0; k < std::max<int64_t>(nUnits, 0); ++k) {
        units.push_back(std::make_unique<FcsUnit>());
        units.back()->setup(lags, taus, binFactor, color, dt);
    }
    if (units.size() >= 2 && crossOn) {
        if (!color) {
            units[0]->color = RGBColor{3171, 22199, 30340};
            units[1]->color = RGBColor{61440, 0, 0};
        }
        const RGBColor blue{2048, 2048, 65535};
        cross.setup(lags, taus, binFactor, color ? color : &blue, dt);
    } else {
        cross.release();
    }
}

int64_t Point::doCommand(int32_t code, void* arg, bool* nodeFlag)
{
    switch (code) {
    case kCmdClearMarks:
        marked = 0;
        break;
    case kCmdFlagMarked:
        if (marked && nodeFlag)
            *nodeFlag = true;
        break;
    case kCmdHasSeveralCurves:
        if (units.size() + (hasFccsData() ? 1 : 0) >= 2)
            *static_cast<uint8_t*>(arg) = 1;
        break;
    case kCmdGroup:
        groupInto(*static_cast<GroupingContext*>(arg), nodeFlag);
        return 0;
    case kCmdWrite: {
        auto& out = *static_cast<BlockBuffer*>(arg);
        out.put<uint32_t>(2);
        out.put<double>(1.1);
        out.put<uint32_t>(uint32_t(units.size()));
        out.put<uint32_t>(hasFccsData() ? 1 : 0);
        break;
    }
    case kCmdRead: {
        auto& in = *static_cast<ReadPosition*>(arg);
        if (const statusT st = readBlockHead(in, 2, 1.1); st != 0)
            return st;
        uint32_t nUnits = 0, hasFccs = 0;
        in.get(nUnits);
        in.get(hasFccs);
        if (!countFits(in, double(nUnits) + double(hasFccs), kMinUnitRecord))
            return kErrGeneral;
        for (uint32_t i = 0; i < nUnits && !in.stopped(); ++i) {
            if (i < units.size()) {
                readUnit(in, *units[i]);
            } else {
                FcsUnit surplus;   // curves beyond the layout are read and dropped
                readUnit(in, surplus);
            }
        }
        for (uint32_t i = 0; i < hasFccs && !in.stopped(); ++i) {
            if (i == 0) {
                readUnit(in, cross);
            } else {
                FccsUnit surplus;
                readUnit(in, surplus);
            }
        }
        // The layout gives a point of two or more curves an FCCS curve of zeros; a point whose
        // record stores none has none (else the browser shows a cross curve that was never
        // computed, and saving writes those zeros back as one).
        if (hasFccs == 0)
            cross.release();
        return readEndStatus(in);
    }
    default:
        break;
    }
    for (auto& u : units)
        u->doCommand(code, arg);
    if (hasFccsData() && code != kCmdSettingsAddress) {
        if (code == kCmdApplySettings) {
            cross.unit1 = units.size() > 0 ? units[0].get() : nullptr;
            cross.unit2 = units.size() > 1 ? units[1].get() : nullptr;
        }
        cross.doCommand(code, arg);
    }
    return 0;
}

void Point::groupInto(GroupingContext& ctx, bool* nodeFlag)
{
    if (!marked)
        return;
    CorrelationMean* m = ctx.meanForDrop();
    if (m == ctx.visitedMean)
        return;
    // The curve becomes a correlation of its own, named after the one that held it (with its
    // position when that one had more than one point).
    auto c = std::make_unique<CorrelationDivMean>();
    c->points.push_back(std::make_unique<Point>(*this));
    c->doCommand(kCmdClearMarks, nullptr);
    if (CorrelationDivMean* from = ctx.visitedCorrelation) {
        auto& pts = from->pointList();
        const auto at = std::find_if(pts.begin(), pts.end(), [this](const auto& p) { return p.get() == this; });
        QString name = from->dataName();
        if (at != pts.end()) {
            const int64_t index = int64_t(at - pts.begin());
            // A document without a name of its own names its curves one by one.
            if (name.isEmpty())
                name = from->pointName(index);
            else if (pts.size() > 1)
                name += QStringLiteral("-%1").arg(index + 1);
        }
        c->name = name;
    }
    m->append(std::move(c));
    if (ctx.sameWindow && nodeFlag)
        *nodeFlag = true;
}

CorrelationMulti* GroupingContext::groupForDrop()
{
    if (currentGroup)
        return currentGroup;
    targetGroups->push_back(std::make_unique<CorrelationMulti>());
    return targetGroups->back().get();
}

std::unique_ptr<Point> pointFromLagPoint(
    const scanfcs::LagPoint& from, double sampleIntervalMs,
    const std::function<void(FcsUnit& curve, const scanfcs::LagUnit& from, int index)>& finish)
{
    auto fill = [&](FcsUnit& to, const scanfcs::LagUnit& unit, int index) {
        const size_t n = std::min(unit.lagChannels.size(), unit.corrValues.size());
        to.tau.resize(n);
        to.g.resize(n);
        for (size_t i = 0; i < n; ++i) {
            to.tau[i] = double(unit.lagChannels[i].lag) * sampleIntervalMs;
            to.g[i] = unit.corrValues[i];
        }
        finish(to, unit, index);
        to.updatePeak();
    };
    auto point = std::make_unique<Point>();
    for (size_t c = 0; c < from.channelUnits.size(); ++c) {
        auto unit = std::make_unique<FcsUnit>();
        fill(*unit, from.channelUnits[c], int(c));
        point->units.push_back(std::move(unit));
    }
    if (from.channelUnits.size() >= 2 && !from.crossUnit.lagChannels.empty()) {
        fill(point->cross, from.crossUnit, -1);
        point->cross.unit1 = point->units[0].get();
        point->cross.unit2 = point->units[1].get();
    }
    return point;
}

CorrelationMean* GroupingContext::meanForDrop()
{
    if (currentMean)
        return currentMean;
    CorrelationMulti* g = groupForDrop();
    g->append(std::make_unique<CorrelationMean>());
    return g->items.back().get();
}

} // namespace corr

// ---- correlation -----------------------------------------------------------------------------

using namespace corr;

Correlation::Correlation(const Correlation& o) : name(o.dataName())
{
    for (const auto& p : o.points)
        points.push_back(std::make_unique<Point>(*p));
}

QString Correlation::pointName(int64_t) const { return QString(); }

RGBColor Correlation::defaultColor(int64_t index) const
{
    static const RGBColor palette[20] = {
        {61440, 0, 0},      {3171, 22199, 30340}, {2048, 2048, 65535},  {61440, 61440, 0},
        {65535, 39168, 65535}, {38912, 24576, 0}, {13056, 65535, 65535}, {39321, 52428, 65535},
        {32768, 32768, 65535}, {0, 27520, 27520}, {39168, 53248, 65535}, {40960, 0, 40960},
        {37376, 0, 0},      {60928, 18688, 10368}, {22272, 0, 0},       {47872, 47872, 47872},
        {24576, 24576, 24576}, {24576, 24576, 24576}, {24576, 24576, 24576}, {24576, 24576, 24576},
    };
    const int64_t k = ((index % 20) + 20) % 20;
    return palette[k];
}

double Correlation::pointValue(int64_t, int64_t) const { return -1.0; }

std::vector<int32_t> Correlation::lagGrid(double dt, double maxLag)
{
    std::vector<int32_t> lags;
    // A lag range that is not a positive finite interval has no grid (and could not end).
    if (!(dt > 0) || !std::isfinite(dt) || !std::isfinite(maxLag) || !(maxLag > dt))
        return lags;
    lags.reserve(1000);
    double x = std::ceil(10 * std::log10(dt)) / 10;
    double t = dt;
    for (;;) {
        // A lag is counted in samples as a 32-bit number: the grid ends where that ends.
        if (t / dt >= double(std::numeric_limits<int32_t>::max()))
            break;
        if (t >= dt) {
            const int32_t lag = int32_t(t / dt);
            if (lags.empty() || lags.back() != lag)
                lags.push_back(lag);
        }
        x += 0.01;
        t = std::pow(10.0, x);
        if (t >= maxLag)
            break;
    }
    return lags;
}

void Correlation::setup(int64_t nPoints, int64_t nSegments, const std::vector<double>* taus, int32_t binFactor,
                        const std::vector<RGBColor>* colors, bool cross, double dt, double maxLag)
{
    points.clear();
    crossUnits.clear();
    std::vector<int32_t> lags;
    if (!taus)
        lags = lagGrid(dt, maxLag);
    const std::vector<int32_t>* lagList = taus ? nullptr : &lags;
    const bool on = isCorrelationOn();
    const bool useColors = colors && !colors->empty();
    for (int64_t i = 0; i < nPoints; ++i) {
        points.push_back(std::make_unique<Point>());
        const RGBColor* c = nullptr;
        if (useColors && !(nPoints == 1 && on))
            c = &(*colors)[size_t(i) % colors->size()];
        points.back()->layout(nSegments, on, lagList, taus, binFactor, dt, c);
    }
    if (cross && nPoints >= 2 && nSegments >= 1) {
        int64_t k = 0;
        for (int64_t a = 0; a < nPoints; ++a)
            for (int64_t b = a + 1; b < nPoints; ++b)
                for (int64_t s = 0; s < nSegments; ++s) {
                    for (int64_t j = 0; j < 2; ++j) {
                        auto u = std::make_unique<FcsUnit>();
                        const RGBColor* c =
                            useColors ? &(*colors)[size_t(nPoints + k + j) % colors->size()] : nullptr;
                        u->setup(lagList, taus, binFactor, c, dt);
                        crossUnits.push_back(std::move(u));
                    }
                    k += 2;
                }
    }
}

int64_t Correlation::commonTail(int32_t code, void* arg)
{
    for (auto& p : points)
        p->doCommand(code, arg, &p->removeFlag);
    if (code != kCmdApplySettings)
        for (auto& u : crossUnits)
            u->doCommand(code, arg);
    return 0;
}

statusT Correlation::readCorrelation(ReadPosition& in)
{
    if (const statusT st = readBlockHead(in, 3, 1.1); st != 0)
        return st;
    uint32_t nPoints = 0, nUnits = 0, hasFccs = 0, nameLength = 0;
    in.get(nPoints);
    in.get(nUnits);
    in.get(hasFccs);
    in.get(nameLength);
    if (in.stopped())
        return kErrGeneral;
    // The stored length counts its own four bytes.
    if (nameLength < 4 || nameLength - 4 > in.left()) {
        in.state->damaged = true;
        return kErrGeneral;
    }
    name = QString::fromUtf8(reinterpret_cast<const char*>(in.at), qsizetype(nameLength - 4));
    in.skip(nameLength - 4);
    uint32_t tauBytes = 0;
    in.get(tauBytes);
    std::vector<double> taus;
    if (!readDoubles(in, tauBytes, taus))
        return kErrGeneral;
    // Every point and each of its units needs its own record after this one. Each curve made
    // here also starts with the lag table before its record is read, and a curve's record holds
    // eight bytes a value: a layout of more values than the records have bytes is not made (as
    // the counts alone would let a record of a megabyte ask for gigabytes).
    if (!countFits(in, double(nPoints), kMinPointRecord) ||
        !countFits(in, double(nPoints) * double(nUnits), kMinUnitRecord) ||
        !countFits(in, double(nPoints) * double(nUnits) * double(taus.size()), 1))
        return kErrGeneral;
    setup(nPoints, nUnits, &taus, 0, nullptr, false, taus.empty() ? 0.0 : taus.front(),
          taus.empty() ? 0.0 : taus.back());
    commonTail(kCmdRead, &in);
    return readEndStatus(in);
}

int64_t Correlation::doCommand(int32_t code, void* arg)
{
    switch (code) {
    case kCmdFirstPointHasFccs:
        if (!points.empty() && points.front()->hasFccsData())
            *static_cast<uint8_t*>(arg) = 1;
        return 0;
    case kCmdWrite: {
        auto& out = *static_cast<BlockBuffer*>(arg);
        out.put<uint32_t>(3);
        out.put<double>(1.1);
        out.put<uint32_t>(uint32_t(points.size()));
        const FcsUnit* first = !points.empty() && !points.front()->units.empty() ? points.front()->units.front().get()
                                                                                  : nullptr;
        out.put<uint32_t>(points.empty() ? 0 : uint32_t(points.front()->units.size()));
        out.put<uint32_t>(!points.empty() && points.front()->hasFccsData() ? 1 : 0);
        const QByteArray utf8 = dataName().toUtf8();
        out.put<uint32_t>(uint32_t(utf8.size() + 4));
        out.put(utf8.constData(), size_t(utf8.size()));
        out.put<uint32_t>(first ? uint32_t(first->tau.size() * 8) : 0);
        if (first)
            out.put(first->tau.data(), first->tau.size() * 8);
        for (auto& p : points)
            p->doCommand(kCmdWrite, arg, &p->removeFlag);
        return 0;
    }
    case kCmdRead:
        return readCorrelation(*static_cast<ReadPosition*>(arg));
    default:
        return commonTail(code, arg);
    }
}

namespace {

double firstLagOf(Correlation& c)
{
    auto& pts = c.pointList();
    if (pts.empty() || pts.front()->units.empty() || pts.front()->units.front()->tau.empty())
        return 1.0;
    return pts.front()->units.front()->tau.front();
}

} // namespace

statusT Correlation::averageOf(const std::vector<Correlation*>& list, bool normalize)
{
    const size_t n = list.size();
    if (n < 1)
        return kErrGeneral;
    Correlation& r = *list.front();
    auto& rPoints = r.pointList();
    const size_t nPoints = rPoints.size();
    const size_t nUnits = rPoints.empty() ? 0 : rPoints.front()->units.size();
    const bool rFccs = !rPoints.empty() && rPoints.front()->hasFccsData();
    std::vector<double> refTaus;
    if (!rPoints.empty() && !rPoints.front()->units.empty())
        refTaus = rPoints.front()->units.front()->tau;
    size_t L = refTaus.size();
    for (size_t k = 1; k < n; ++k) {
        Correlation& e = *list[k];
        auto& ePoints = e.pointList();
        if (firstLagOf(e) != firstLagOf(r))
            return errorMessageText(QStringLiteral("time resolution mismatch"));
        if (ePoints.size() != nPoints)
            return errorMessageText(QStringLiteral("mismatch in point number"));
        if ((ePoints.empty() ? 0 : ePoints.front()->units.size()) != nUnits)
            return errorMessageText(QStringLiteral("mismatch in channel number"));
        if ((!ePoints.empty() && ePoints.front()->hasFccsData()) != rFccs)
            return errorMessageText(QStringLiteral("FCCS mismatch"));
        const std::vector<double> empty;
        const std::vector<double>& eTaus =
            !ePoints.empty() && !ePoints.front()->units.empty() ? ePoints.front()->units.front()->tau : empty;
        size_t common = 0;
        while (common < L && common < eTaus.size() && eTaus[common] == refTaus[common])
            ++common;
        L = common;
        if (L <= 9)
            return errorMessageText(QStringLiteral("tau list mismatch"));
    }
    refTaus.resize(L);
    setup(int64_t(nPoints), int64_t(nUnits), &refTaus, 0, nullptr, false, refTaus.empty() ? 0.0 : refTaus.front(),
          refTaus.empty() ? 0.0 : refTaus.back());
    // The layout gives every point of two or more curves a cross curve; the mean has one only
    // when its members have (else it would show a cross curve of zeros that none of them holds).
    for (auto& p : points) {
        if (rFccs)
            p->cross.setup(nullptr, &refTaus, 0, nullptr, refTaus.empty() ? 0.0 : refTaus.front());
        else
            p->cross.release();
    }
    Correlation::doCommand(kCmdResetSums, nullptr);
    auto add = [normalize](FcsUnit& d, const FcsUnit& s) {
        const double w = normalize && s.peak != 0 ? 1.0 / s.peak : 1.0;
        const size_t m = std::min(d.g.size(), s.g.size());
        for (size_t i = 0; i < m; ++i) {
            const double v = w * s.g[i];
            d.g[i] += v;
            d.sd[i] += v * v;
        }
    };
    for (Correlation* e : list) {
        auto& ePoints = e->pointList();
        for (size_t p = 0; p < points.size() && p < ePoints.size(); ++p) {
            for (size_t u = 0; u < points[p]->units.size() && u < ePoints[p]->units.size(); ++u)
                add(*points[p]->units[u], *ePoints[p]->units[u]);
            if (points[p]->hasFccsData())
                add(points[p]->cross, ePoints[p]->cross);
        }
    }
    int32_t count = int32_t(n);
    Correlation::doCommand(kCmdFinishAverage, &count);
    return 0;
}

// ---- segment-mean correlation ----------------------------------------------------------------

CorrelationDivMean::CorrelationDivMean()
{
    // Without room for its first entry the object is still usable: the feed makes the entry
    // when it first needs it, or answers that it cannot.
    try {
        segmentList.reserve(1000);
        segmentList.push_back(this);
    } catch (const std::bad_alloc&) {
    }
}

CorrelationDivMean::CorrelationDivMean(const CorrelationDivMean& o)
    : Correlation(o), time0(o.time0), time1(o.time1), segmentIndex(o.segmentIndex), mean(o.mean), marked(o.marked)
{
    segmentList.push_back(this);
    for (const auto& s : o.segments) {
        segments.push_back(std::make_unique<Correlation>(*s));
        segmentList.push_back(segments.back().get());
    }
}

std::vector<std::unique_ptr<Point>>& CorrelationDivMean::pointList()
{
    return segments.empty() ? points : mean.points;
}

std::vector<std::unique_ptr<FcsUnit>>& CorrelationDivMean::unitList()
{
    return segments.empty() ? crossUnits : mean.crossUnits;
}

void CorrelationDivMean::clear()
{
    segmentIndex = 0;
    samplesSeen = 0;
    points.clear();
    crossUnits.clear();
    segments.clear();
    mean.points.clear();
    mean.crossUnits.clear();
    segmentList.assign(1, this);
}

void CorrelationDivMean::calcMean()
{
    size_t n = segmentList.size();
    if (n < 2)
        return;
    auto samplesOf = [](Correlation* c) -> double {
        if (c->points.empty() || c->points.front()->units.empty())
            return 0;
        return c->points.front()->units.front()->sampleCountOf();
    };
    if (0.8 * samplesOf(this) > samplesOf(segmentList[n - 1]))
        --n;
    if (n < 2)
        return;
    const bool fccs = !points.empty() && points.front()->hasFccsData();
    for (size_t p = 0; p < points.size() && p < mean.points.size(); ++p) {
        std::vector<std::pair<FcsUnit*, FcsUnit*>> pairs;   // (destination, entry-0 unit)
        for (size_t u = points[p]->units.size(); u-- > 0;)
            if (u < mean.points[p]->units.size())
                pairs.emplace_back(mean.points[p]->units[u].get(), points[p]->units[u].get());
        if (fccs)
            pairs.emplace_back(&mean.points[p]->cross, &points[p]->cross);
        for (const auto& pair : pairs) {
            FcsUnit* d = pair.first;
            FcsUnit* s0 = pair.second;
            d->g = s0->g;
            d->intervals = s0->intervals;
            const bool isCross = d == &mean.points[p]->cross;
            const size_t uIndex = isCross ? 0 : size_t(std::find_if(points[p]->units.begin(), points[p]->units.end(),
                                                                    [s0](const auto& x) { return x.get() == s0; }) -
                                                       points[p]->units.begin());
            for (size_t s = 1; s < n; ++s) {
                Correlation* seg = segmentList[s];
                if (p >= seg->points.size())
                    continue;
                const FcsUnit* src = nullptr;
                if (isCross)
                    src = &seg->points[p]->cross;
                else if (uIndex < seg->points[p]->units.size())
                    src = seg->points[p]->units[uIndex].get();
                if (!src)
                    continue;
                const size_t m = std::min(d->g.size(), src->g.size());
                for (size_t i = 0; i < m; ++i)
                    d->g[i] += src->g[i];
            }
            for (double& v : d->g)
                v *= 1.0 / double(n);
            d->updatePeak();
        }
    }
}

void CorrelationDivMean::dispatch(int32_t code, void* arg)
{
    if (!segments.empty()) {
        mean.doCommand(code, arg);
        return;
    }
    for (size_t i = segmentList.size(); i-- > 0;) {
        Correlation* c = segmentList[i];
        if (c == this)
            Correlation::doCommand(code, arg);
        else
            c->doCommand(code, arg);
    }
}

int64_t CorrelationDivMean::doCommand(int32_t code, void* arg, bool* nodeFlag)
{
    switch (code) {
    case kCmdWrite: {
        auto& out = *static_cast<BlockBuffer*>(arg);
        const size_t frame = out.beginFrame(7);
        out.put<double>(1.0);
        out.put<double>(time0);
        out.put<double>(time1);
        out.put<uint32_t>(uint32_t(segmentList.size()));
        for (Correlation* c : segmentList) {
            if (c == this)
                Correlation::doCommand(kCmdWrite, arg);
            else
                c->doCommand(kCmdWrite, arg);
        }
        out.endFrame(frame);
        return 0;
    }
    case kCmdRead: {
        auto& in = *static_cast<ReadPosition*>(arg);
        marked = 0;
        time0 = 0;
        time1 = 0;
        clear();
        uint32_t tag = 0;
        if (!in.peekTag(tag))
            return kErrGeneral;
        if (tag == 7) {
            ReadPosition b = in;
            if (!in.enterFrame(b))
                return kErrGeneral;
            double version = 0;
            uint32_t count = 0;
            b.get(version);
            b.get(time0);
            b.get(time1);
            b.get(count);
            if (count == 0 || !countFits(b, count, kMinCorrelationRecord))
                return in.stopped() ? kErrGeneral : 0;
            Correlation::doCommand(kCmdRead, &b);
            for (uint32_t i = 1; i < count && !b.stopped(); ++i) {
                segments.push_back(std::make_unique<Correlation>());
                segmentList.push_back(segments.back().get());
                segments.back()->doCommand(kCmdRead, &b);
            }
            // The mean of the segments is what the window shows; lay it out like the first one.
            if (!segments.empty() && !b.stopped()) {
                mean.points.clear();
                for (const auto& p : points)
                    mean.points.push_back(std::make_unique<Point>(*p));
                calcMean();
            }
        } else if (tag == 3) {
            Correlation::doCommand(kCmdRead, &in);
        }
        return readEndStatus(in);
    }
    case kCmdClearMarks:
        marked = 0;
        dispatch(code, arg);
        return 0;
    case kCmdFlagMarked:
        if (marked && nodeFlag)
            *nodeFlag = true;
        dispatch(code, arg);
        return 0;
    case kCmdRemoveFlagged: {
        auto& pts = pointList();
        std::erase_if(pts, [](const std::unique_ptr<Point>& p) { return p->removeFlag; });
        if (nodeFlag && pts.empty())
            *nodeFlag = true;
        return 0;
    }
    case kCmdGroup: {
        auto& ctx = *static_cast<GroupingContext*>(arg);
        if (!marked) {
            ctx.visitedCorrelation = this;
            dispatch(code, arg);
            return 0;
        }
        CorrelationMean* m = ctx.meanForDrop();
        if (m == ctx.visitedMean)
            return 0;
        m->append(markFreeCopy(*this));
        if (ctx.sameWindow && nodeFlag)
            *nodeFlag = true;
        return 0;
    }
    default:
        dispatch(code, arg);
        return 0;
    }
}

// ---- means -----------------------------------------------------------------------------------

MeanT::MeanT(const MeanT& o) : valid(o.valid), expanded(o.expanded), marked(0), normalize(0), mean(o.mean) {}

void MeanT::update(bool norm)
{
    normalize = norm;
    std::vector<Correlation*> members;
    collect(members);
    const statusT st = members.empty() ? kErrGeneral : mean.averageOf(members, norm);
    if (st == 0) {
        mean.name = QStringLiteral("mean") + members.front()->dataName();
        valid = 1;
        return;
    }
    valid = 0;
    mean.points.clear();
    mean.crossUnits.clear();
    mean.name = st == kErrMessage ? QStringLiteral("mean error (%1)").arg(currentErrorText())
                                  : QStringLiteral("mean error");
}

CorrelationMean::CorrelationMean(const CorrelationMean& o) : MeanT(o)
{
    for (const auto& c : o.items)
        items.push_back(std::make_unique<CorrelationDivMean>(*c));
}

void CorrelationMean::collect(std::vector<Correlation*>& list)
{
    for (auto& c : items)
        list.push_back(c.get());
}

void CorrelationMean::append(std::unique_ptr<CorrelationDivMean> c)
{
    items.push_back(std::move(c));
    valid = 0;
}

void CorrelationMean::groupInto(GroupingContext& ctx, bool* nodeFlag)
{
    if (!marked) {
        ctx.visitedMean = this;
        // By index: a copy may be appended to this very list while it is walked.
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->doCommand(kCmdGroup, &ctx, &items[i]->removeFlag);
        return;
    }
    if (ctx.currentMean) {
        if (ctx.currentMean == this)
            return;
        // Dropped on another mean: its correlations join that mean.
        for (auto& c : items) {
            ctx.currentMean->append(markFreeCopy(*c));
            if (ctx.sameWindow)
                c->removeFlag = true;
        }
        return;
    }
    CorrelationMulti* g = ctx.groupForDrop();
    if (g == ctx.visitedGroup)
        return;
    g->append(markFreeCopy(*this));
    if (ctx.sameWindow && nodeFlag)
        *nodeFlag = true;
}

int64_t CorrelationMean::doCommand(int32_t code, void* arg, bool* nodeFlag)
{
    if (code == kCmdGroup) {
        groupInto(*static_cast<GroupingContext*>(arg), nodeFlag);
        return 0;
    }
    switch (code) {
    case kCmdApplySettings:
        if (!valid)
            update(arg && static_cast<const CorrelationParam*>(arg)->normalizeMean);
        break;
    case kCmdClearMarks:
        marked = 0;
        break;
    case kCmdWrite: {
        auto& out = *static_cast<BlockBuffer*>(arg);
        out.put<uint32_t>(4);
        out.put<double>(1.1);
        out.put<uint32_t>(uint32_t(items.size()));
        out.put<uint32_t>((expanded ? 1u : 0u) | (normalize ? 2u : 0u));
        break;
    }
    case kCmdRead: {
        auto& in = *static_cast<ReadPosition*>(arg);
        if (const statusT st = readBlockHead(in, 4, 1.1); st != 0)
            return st;
        uint32_t count = 0, flags = 0;
        in.get(count);
        in.get(flags);
        if (!countFits(in, count, kMinFramedBlock))
            return kErrGeneral;
        items.clear();
        for (uint32_t i = 0; i < count; ++i)
            items.push_back(std::make_unique<CorrelationDivMean>());
        valid = 0;
        expanded = (flags & 1) != 0;
        normalize = (flags & 2) != 0;
        break;
    }
    case kCmdFlagMarked:
        if (nodeFlag && marked)
            *nodeFlag = true;
        break;
    case kCmdInvalidateMeans:
        valid = 0;
        break;
    default:
        break;
    }
    for (auto& c : items)
        c->doCommand(code, arg, &c->removeFlag);
    switch (code) {
    case kCmdRead: {
        update(normalize);
        auto& in = *static_cast<ReadPosition*>(arg);
        return readEndStatus(in);
    }
    case kCmdRemoveFlagged:
        removeFlaggedItems(items, valid, nodeFlag);
        return 0;
    case kCmdClearMarks:
    case kCmdCollectUnits:
    case kCmdWrite:
    case kCmdGroup:
        return 0;
    default:
        mean.doCommand(code, arg);
        return 0;
    }
}

CorrelationMulti::CorrelationMulti(const CorrelationMulti& o) : MeanT(o), enabled(o.enabled)
{
    for (const auto& m : o.items)
        items.push_back(std::make_unique<CorrelationMean>(*m));
}

void CorrelationMulti::collect(std::vector<Correlation*>& list)
{
    for (auto& m : items) {
        if (m->items.size() == 1) {
            list.push_back(m->items.front().get());
            continue;
        }
        uint8_t several = 0;
        m->mean.doCommand(kCmdHasSeveralCurves, &several);
        if (!several)
            list.push_back(&m->mean);
    }
}

void CorrelationMulti::append(std::unique_ptr<CorrelationMean> m)
{
    items.push_back(std::move(m));
    valid = 0;
}

void CorrelationMulti::groupInto(GroupingContext& ctx, bool* nodeFlag)
{
    if (!marked) {
        ctx.visitedGroup = this;
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->doCommand(kCmdGroup, &ctx, &items[i]->removeFlag);
        return;
    }
    if (!ctx.currentGroup) {
        // Dropped on a window's own curves: another window gets a copy of the group; in its own
        // window the group stays where it is.
        if (!ctx.sameWindow)
            ctx.targetGroups->push_back(markFreeCopy(*this));
        return;
    }
    if (ctx.currentMean && items.size() == 1 && items.front().get() != ctx.currentMean) {
        for (auto& c : items.front()->items)
            ctx.currentMean->append(markFreeCopy(*c));
        if (ctx.sameWindow && nodeFlag)
            *nodeFlag = true;
        return;
    }
    if (ctx.sameWindow && ctx.currentGroup == this)
        return;
    for (auto& m : items) {
        ctx.currentGroup->append(markFreeCopy(*m));
        if (ctx.sameWindow)
            m->removeFlag = true;
    }
}

int64_t CorrelationMulti::doCommand(int32_t code, void* arg, bool* nodeFlag)
{
    if (code == kCmdGroup) {
        groupInto(*static_cast<GroupingContext*>(arg), nodeFlag);
        return 0;
    }
    if (code == kCmdApplySettings) {
        // The means first: a mean of several correlations is what the group averages, so it
        // must be up to date before the group's own mean is made from it.
        for (auto& m : items)
            m->doCommand(code, arg, &m->removeFlag);
        if (enabled && !valid)
            update(arg && static_cast<const CorrelationParam*>(arg)->normalizeMean);
        if (enabled)
            mean.doCommand(code, arg);
        return 0;
    }
    switch (code) {
    case kCmdClearMarks:
        marked = 0;
        break;
    case kCmdWrite: {
        auto& out = *static_cast<BlockBuffer*>(arg);
        out.put<uint32_t>(5);
        out.put<double>(1.1);
        out.put<uint32_t>(uint32_t(items.size()));
        out.putFlag(expanded);
        out.putFlag(enabled);
        break;
    }
    case kCmdRead: {
        auto& in = *static_cast<ReadPosition*>(arg);
        if (const statusT st = readBlockHead(in, 5, 1.1); st != 0)
            return st;
        uint32_t count = 0, exp = 0, en = 0;
        in.get(count);
        in.get(exp);
        in.get(en);
        if (!countFits(in, count, 20))   // a mean's header
            return kErrGeneral;
        items.clear();
        for (uint32_t i = 0; i < count; ++i)
            items.push_back(std::make_unique<CorrelationMean>());
        valid = 0;
        expanded = exp != 0;
        enabled = en != 0;
        break;
    }
    case kCmdFlagMarked:
        if (nodeFlag && marked)
            *nodeFlag = true;
        break;
    case kCmdInvalidateMeans:
        valid = 0;
        break;
    default:
        break;
    }
    for (auto& m : items)
        m->doCommand(code, arg, &m->removeFlag);
    if (code == kCmdRemoveFlagged)
        removeFlaggedItems(items, valid, nodeFlag);
    if (code == kCmdRead) {
        auto& in = *static_cast<ReadPosition*>(arg);
        return readEndStatus(in);
    }
    if (enabled && code != kCmdClearMarks && code != kCmdCollectUnits && code != kCmdWrite && code != kCmdGroup &&
        code != kCmdRemoveFlagged)
        mean.doCommand(code, arg);
    return 0;
}

} // namespace qv
