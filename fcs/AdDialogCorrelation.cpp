#include "fcs/AdDialogCorrelation.h"

#include <algorithm>

#include <cmath>
#include <new>
#include <utility>

double CorrelationBleachFit::valueAt(double i) const
{
    return a0 + a1 * std::exp(k1 * i) + a2 * std::exp(k2 * i);
}

const CorrelationBleachFit* AdDialogCorrelation::shownFit(int channel) const
{
    if (suppressCurves || channel < 0 || channel >= kChannels || !fits[size_t(channel)].valid)
        return nullptr;
    return &fits[size_t(channel)];
}

void AdDialogCorrelation::createDrawerWindow(bool show)
{
    // Windows are also made off the main thread (record scans): the program's record is read
    // here, not when the object is made.
    if (!settingsTaken) {
        correlationParamSetDefaults(&settings);
        settingsTaken = true;
    }
    panelOpen = true;
    panelShown = show;
    // The panel opens correlating the record: its correlation counts as on from then on, so the
    // record keeps it in its parameter file and it follows the sweep its window shows.
    mode = kModeCorrelate;
}

void AdDialogCorrelation::saveWithSettings(qv::corr::BlockBuffer& out) const
{
    qv::corr::writeSettings(out, settings);
    out.put<double>(1.0);
    out.put<double>(2.0);
    out.put<int32_t>(scanning ? 1 : 0);
    out.put<double>(lineCount);
    out.put<int32_t>(framesForCount);
    out.put<double>(lineOffset);
    out.put<double>(secondWindowOffsetMsec);
}

statusT AdDialogCorrelation::restoreWithSettings(const uint8_t* data, size_t size)
{
    qv::corr::ReadState state;
    qv::corr::ReadPosition in(data, data + (data ? size : 0), &state);
    CorrelationParam read = settings;
    const statusT st = qv::corr::readSettings(in, read);
    if (state.tooNew)
        return kErrNotSupported;
    if (state.damaged)
        return kErrFileIO;
    if (st != 0)
        return st;
    settings = read;
    settingsTaken = true;
    // The tail: each field only while the data hold it.
    double marker = 0, version = 0;
    int32_t on = 0, frames = 0;
    double lines = 0, offset = 0, secondOffset = 0;
    if (!in.get(marker) || !in.get(version) || !in.get(on))
        return 0;
    scanning = on != 0;
    if (!in.get(lines))
        return 0;
    lineCount = lines;
    if (!in.get(frames))
        return 0;
    framesForCount = frames;
    if (!(version > 1.5))
        return 0;
    if (in.get(offset))
        lineOffset = offset;
    if (in.get(secondOffset))
        secondWindowOffsetMsec = secondOffset;
    return 0;
}

AdDialogCorrelation::AdDialogCorrelation(const AdDialogCorrelation& other) { *this = other; }

AdDialogCorrelation::AdDialogCorrelation(AdDialogCorrelation&& other) noexcept { *this = std::move(other); }

void AdDialogCorrelation::takeSettingsOf(const AdDialogCorrelation& other)
{
    suppressCurves = other.suppressCurves;
    fits = other.fits;
    scanning = other.scanning;
    lineCount = other.lineCount;
    lineOffset = other.lineOffset;
    framesForCount = other.framesForCount;
    secondWindowOffsetMsec = other.secondWindowOffsetMsec;
    panelOpen = other.panelOpen;
    panelShown = other.panelShown;
    mode = other.mode;
    settings = other.settings;
    settingsTaken = other.settingsTaken;
    analysisStartSec = other.analysisStartSec;
    analysisLengthSec = other.analysisLengthSec;
}

AdDialogCorrelation& AdDialogCorrelation::operator=(AdDialogCorrelation&& other) noexcept
{
    if (this == &other)
        return *this;
    takeSettingsOf(other);
    fcsUnits = std::move(other.fcsUnits);
    correlations = std::move(other.correlations);
    browserEntries = std::move(other.browserEntries);
    other.browserEntries.clear();
    record = std::move(other.record);
    // This object's own correlation goes first (its window is told), then the other's moves in.
    computed = std::move(other.computed);
    recordSamples = std::move(other.recordSamples);
    if (computed)
        computed->owner = this;
    return *this;
}

AdDialogCorrelation& AdDialogCorrelation::operator=(const AdDialogCorrelation& other)
{
    if (this == &other)
        return *this;
    takeSettingsOf(other);
    std::vector<std::unique_ptr<qv::corr::FcsUnit>> units;
    for (const auto& u : other.fcsUnits)
        units.push_back(u ? std::make_unique<qv::corr::FcsUnit>(*u) : nullptr);
    std::vector<std::unique_ptr<qv::Correlation>> list;
    for (const auto& c : other.correlations)
        list.push_back(c ? std::make_unique<qv::Correlation>(*c) : nullptr);
    fcsUnits = std::move(units);
    correlations = std::move(list);
    rebuildBrowserEntries();
    return *this;
}

void AdDialogCorrelation::rebuildBrowserEntries()
{
    browserEntries.clear();
    for (const auto& u : fcsUnits)
        if (u)
            browserEntries.push_back({nullptr, u.get()});
    for (const auto& c : correlations) {
        if (!c)
            continue;
        for (const auto& p : c->points)
            if (p)
                for (const auto& u : p->units)
                    if (u)
                        browserEntries.push_back({c.get(), u.get()});
    }
}

void AdDialogCorrelation::updateCorrelation()
{
    for (const auto& u : fcsUnits)
        if (u)
            u->updatePeak();
    for (const auto& c : correlations)
        if (c)
            for (const auto& p : c->points)
                if (p)
                    for (const auto& u : p->units)
                        if (u)
                            u->updatePeak();
    rebuildBrowserEntries();
}

namespace {

AdDialogCorrelation::ShowRoutine& showRoutine()
{
    static AdDialogCorrelation::ShowRoutine routine;
    return routine;
}

AdDialogCorrelation::CloseRoutine& closeRoutine()
{
    static AdDialogCorrelation::CloseRoutine routine;
    return routine;
}

AdDialogCorrelation::FedRoutine& fedRoutine()
{
    static AdDialogCorrelation::FedRoutine routine;
    return routine;
}

} // namespace

void AdDialogCorrelation::setShowRoutine(ShowRoutine routine) { showRoutine() = std::move(routine); }

void AdDialogCorrelation::setCloseRoutine(CloseRoutine routine) { closeRoutine() = std::move(routine); }

void AdDialogCorrelation::setFedRoutine(FedRoutine routine) { fedRoutine() = std::move(routine); }

void AdDialogCorrelation::takeBleachFits()
{
    fits.fill(CorrelationBleachFit{});
    const RecordCorrelation* c = computed.get();
    if (!c || c->scanningOn || c->points.empty() || !c->points.front())
        return;
    // The correction fits from the first sample fed: a shift to the record's own index.
    const double first = double(c->analysedRange().first);
    const auto& units = c->points.front()->units;
    for (size_t k = 0; k < fits.size() && k < units.size(); ++k) {
        if (!units[k] || !units[k]->fit.bleachFitted)
            continue;
        const double* b = units[k]->fit.bleach;
        CorrelationBleachFit f{true, b[0], b[1] * std::exp(-b[2] * first), b[2], b[3] * std::exp(-b[4] * first), b[4]};
        f.valid = std::isfinite(f.a0) && std::isfinite(f.a1) && std::isfinite(f.k1) && std::isfinite(f.a2) &&
                  std::isfinite(f.k2);
        fits[k] = f;
    }
}

void AdDialogCorrelation::closeShown(windowT* parent)
{
    if (closeRoutine() && parent)
        closeRoutine()(parent);
}

void AdDialogCorrelation::showComputed(const QString& title, windowT* parent)
{
    if (!computed)
        return;
    if (showRoutine())
        showRoutine()(*this, title, parent);
    if (computed && computed->feeds == 0)
        computed->recompute();
}

statusT AdDialogCorrelation::computeFromRecord(const std::vector<const short*>& channels, int64_t n,
                                               double intervalMs, double durationSec)
{
    if (const statusT st = prepareRecord(channels, n, intervalMs, durationSec))
        return st;
    const statusT st = computed->recompute();
    return st != 0 ? st : computed->lastFeed;
}

statusT AdDialogCorrelation::prepareRecord(const std::vector<const short*>& channels, int64_t n,
                                           double intervalMs, double durationSec)
{
    const int64_t nChannels = int64_t(channels.size());
    if (n < 1 || nChannels < 1 || !(intervalMs > 0) || !(durationSec > 0))
        return kErrGeneral;
    for (const short* c : channels)
        if (!c)
            return kErrGeneral;
    if (!settingsTaken) {
        correlationParamSetDefaults(&settings);
        settingsTaken = true;
    }
    try {
        recordSamples.resize(size_t(n * nChannels));
        computed = std::make_unique<RecordCorrelation>();
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (int64_t k = 0; k < nChannels; ++k)
        std::copy(channels[size_t(k)], channels[size_t(k)] + n, recordSamples.begin() + k * n);
    RecordCorrelation& c = *computed;
    c.owner = this;
    c.perRecord = n;
    c.intervalMs = intervalMs;
    c.durationSec = durationSec;
    c.scanningOn = scanning;
    if (lineCount > 0)
        c.lineN = lineCount;
    if (lineOffset > 0)
        c.lineOffsetMs = lineOffset;
    if (framesForCount > 0)
        c.windowWidth = framesForCount;
    c.secondWindowOffsetMs = std::max(0.0, secondWindowOffsetMsec);
    c.time0 = std::isfinite(analysisStartSec) ? std::max(0.0, analysisStartSec) : 0.0;
    c.time1 = std::isfinite(analysisLengthSec) ? std::max(0.0, analysisLengthSec) : 0.0;
    return 0;
}

AdDialogCorrelation::RecordCorrelation::~RecordCorrelation()
{
    if (host)
        host->correlationGone();
}

const CorrelationParam& AdDialogCorrelation::RecordCorrelation::settingsInUse() const
{
    static const CorrelationParam none{};
    if (curveSettings)
        return *curveSettings;
    return owner ? owner->settings : none;
}

bool AdDialogCorrelation::RecordCorrelation::isBleachCorrectionOn() const
{
    return settingsInUse().bleachCorrection != 0;
}

void AdDialogCorrelation::RecordCorrelation::rebuildCorrelationPlots()
{
    if (owner)
        owner->updateCorrelation();
}

QString AdDialogCorrelation::RecordCorrelation::dataName() const
{
    return owner ? owner->record.dataID.left(10) : QString();
}

RGBColor AdDialogCorrelation::RecordCorrelation::defaultColor(int64_t index) const
{
    if (owner && index >= 0 && index < int64_t(owner->record.channelColors.size()))
        return owner->record.channelColors[size_t(index)];
    return CorrelationUI::defaultColor(index);
}

double AdDialogCorrelation::RecordCorrelation::pointValue(int64_t point, int64_t channel) const
{
    double v = countValue(point, channel);
    const int64_t nChannels = perRecord > 0 && owner ? int64_t(owner->recordSamples.size()) / perRecord : 0;
    if (point != 0 || channel < 0 || channel >= nChannels)
        return v;
    // The samples correlated: the reports divide the total by their duration.
    const SampleRange range = analysedRange();
    const int64_t n = range.count;
    if (v < 0) {
        int64_t sum = 0;
        const int16_t* x = owner->recordSamples.data() + channel * perRecord + range.first;
        for (int64_t i = 0; i < n; ++i)
            sum += x[i];
        v = double(sum);
    }
    if (v < 0)
        return v;
    const RecordInfo& r = owner->record;
    const double offset = size_t(channel) < r.offsets.size() ? r.offsets[size_t(channel)] : 0.0;
    const double scale = size_t(channel) < r.scales.size() ? r.scales[size_t(channel)] : 1.0;
    return (v - double(n) * offset) * scale;
}

void AdDialogCorrelation::RecordCorrelation::updateScanningImage(bool detect)
{
    if (!owner || perRecord < 1 || owner->recordSamples.empty())
        return;
    scanningImage = makeScanningFcsImage(owner->recordSamples.data(), perRecord, 1, detect, intervalMs);
    showScanningImage(scanningImage);
}

bool AdDialogCorrelation::RecordCorrelation::isComplete() const
{
    if (points.empty() || points.front()->units.empty())
        return false;
    return int64_t(points.front()->units.front()->sampleCount) == analysedRange().count;
}

AdDialogCorrelation::RecordCorrelation::SampleRange AdDialogCorrelation::RecordCorrelation::analysedRange() const
{
    SampleRange r;
    const int64_t n = perRecord;
    if (n < 1 || !(intervalMs > 0))
        return r;
    // Seconds to samples; a value a rounding error below a whole sample counts as that sample.
    auto samplesOf = [this, n](double sec) -> int64_t {
        if (!std::isfinite(sec) || sec <= 0)
            return 0;
        const double x = std::floor(sec * 1000.0 / intervalMs + 1e-6);
        return x >= double(n) ? n : int64_t(x);
    };
    int64_t first = samplesOf(time0);
    if (first >= n)
        return {n, 0};
    if (scanningOn && first > 0) {
        // A line lasts perRecord / lineN samples (lineN is never below 1 when used).
        const double perLine = double(n) / std::max(lineN, 1.0);
        if (std::isfinite(perLine) && perLine >= 1)
            first = std::clamp<int64_t>(int64_t(std::floor(double(first) / perLine) * perLine), 0, first);
    }
    const int64_t wanted = time1 > 0 ? samplesOf(time1) : n - first;
    r.first = first;
    r.count = std::clamp<int64_t>(wanted, 0, n - first);
    return r;
}

double AdDialogCorrelation::RecordCorrelation::maxLagMs() const
{
    const SampleRange r = analysedRange();
    if (r.first == 0 && r.count == perRecord)
        return durationSec * 1000.0 / 10.0;
    return double(r.count) * intervalMs / 10.0;
}

bool AdDialogCorrelation::RecordCorrelation::isDataLoaded() const
{
    return owner && perRecord > 0 && !owner->recordSamples.empty();
}

int32_t AdDialogCorrelation::RecordCorrelation::dialogControlValue(int64_t tag) const
{
    return tag == kTagBinningMode ? std::max(settingsInUse().binFactor, 0) : CorrelationUI::dialogControlValue(tag);
}

statusT AdDialogCorrelation::RecordCorrelation::setUp()
{
    CorrelationUI::setUp();
    const int64_t nChannels = perRecord > 0 && owner ? int64_t(owner->recordSamples.size()) / perRecord : 0;
    std::vector<RGBColor> colors;
    for (int64_t i = 0; i < nChannels; ++i)
        colors.push_back(defaultColor(i));
    setUpCorrelation(1, int32_t(nChannels), nullptr, &colors, false, recordIntervalMs(), maxLagMs());
    if (!owner || points.empty())
        return 0;
    for (auto& u : points.front()->units) {
        u->fit.settings = settingsInUse();
        if (!(u->fit.settings.fitTauTo > u->fit.settings.fitTauFrom) && !u->tau.empty()) {
            u->fit.settings.fitTauFrom = u->tau.front();
            u->fit.settings.fitTauTo = u->tau.back();
        }
    }
    return 0;
}

void AdDialogCorrelation::RecordCorrelation::feed(int)
{
    lastFeed = 0;
    if (!isDataLoaded())
        return;
    ++feeds;
    // The channels lie one after the other, perRecord samples apart, whatever stretch is fed.
    const SampleRange r = analysedRange();
    if (r.count < 1) {
        lastFeed = kErrGeneral;
        return;
    }
    lastFeed = calcScanningFcs(owner->recordSamples.data() + r.first, r.count, 1, perRecord, 1, false);
    // The A/D window draws the fits of this feed over its sweep.
    owner->takeBleachFits();
    if (fedRoutine())
        fedRoutine()(*owner);
}
