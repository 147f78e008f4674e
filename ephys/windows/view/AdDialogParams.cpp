// The A/D window's entries of the record's parameter file: the settings and scanning fields of
// its correlation analysis, the detected events of its detector and the digital filters of
// channels 3 to 8; and the opening of the correlation panel with its scanning preferences.
#include "ephys/windows/view/AdDialog.h"
#include "fcs/AdDialogCorrelation.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/data/ExternalPrefFile.h"

#include "sequence/plots/DigitalFilter.h"
#include "core/byteOrder.h"
#include "events/eventDetect.h"
#include "events/eventDetectResult.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "core/saturatingCast.h"
#include "core/taggedBlock.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kParamCorrelation = 6000;
constexpr uint32_t kParamEvents = 6001;
constexpr uint32_t kParamFilters = 6002;

// Channels 3 to 8 of a record with at least three channels.
bool adUpperChannelFilters(const AdDialog& ad)
{
    if (ad.channel_num < 3)
        return false;
    for (int c = 2; c < std::min<int>(ad.channel_num, AdConv::kMaxChannels); ++c)
        if (ad.filters[c].type != 0)
            return true;
    return false;
}

template <class T>
void adAppendParam(taggedBlockT& block, T v)
{
    appendToTaggedBlock(block, sizeof v, &v);
}

bool adCorrelationOn(const AdDialog& ad)
{
    return ad.correlation && ad.correlation->isCorrelationOn();
}

// A scanning preference; the default 0 is stored when it is missing.
float adCorrelationPref(const char* key)
{
    return Pref(QString::fromLatin1(key)).floatValue(0.0f);
}

// The scanning preferences into the analysis, then its panel.
void adOpenCorrelationPanel(AdDialogCorrelation& c, bool show)
{
    c.scanning = Pref(QStringLiteral("correlationScanningFCSsw")).getBool(false);
    // Each value is taken only when above 0: 0 means "keep what the analysis has".
    if (const float v = adCorrelationPref("correlationScanningFCSlineN"); v > 0)
        c.lineCount = double(v);
    if (const float v = adCorrelationPref("correlationScanningFCSlineOffset"); v > 0)
        c.lineOffset = double(v);
    if (const float v = adCorrelationPref("correlationScanningFCSframeNForCount"); v > 0)
        c.framesForCount = saturatingTrunc<int32_t>(double(v));
    if (const float v = adCorrelationPref("correlationScanningFCSsecondWindowOfsMsec"); v > 0)
        c.secondWindowOffsetMsec = double(v);
    c.createDrawerWindow(show);
}

} // namespace

bool AdDialog::hasExternalParams() const
{
    return (correlationShown && adCorrelationOn(*this)) || hasDetectedEvents() || adUpperChannelFilters(*this) ||
           AdConv::hasExternalParams();
}

void AdDialog::openCorrelationBeside()
{
    if (!correlation)
        correlation = std::make_unique<AdDialogCorrelation>();
    if (isOpen()) {
        adOpenCorrelationPanel(*correlation, true);
        // The record's curves are computed from its samples in their window.
        std::vector<const short*> channelSamples;
        AdDialogCorrelation::RecordInfo& info = correlation->record;
        info = AdDialogCorrelation::RecordInfo{};
        info.dataID = dataIDString();
        const auto& table = adWindowSettings().channelColors;
        for (int c = 0; c < channel_num; ++c) {
            channelSamples.push_back(channelData(c));
            if (size_t(c) < table.size())
                info.channelColors.push_back(RGBColor{table[size_t(c)].red, table[size_t(c)].green, table[size_t(c)].blue});
            info.offsets.push_back(channels[c].scale0);
            info.scales.push_back(channels[c].scale);
        }
        // The window computes them as it opens.
        if (correlation->prepareRecord(channelSamples, sampleCount(), intervalSec() * 1000.0, duration) == 0)
            correlation->showComputed(dataIDString(), this);
    }
    correlationShown = true;
}

void AdDialog::clearExternalParams()
{
    AdConv::clearExternalParams();
    for (int c = 2; c < kMaxChannels; ++c)
        if (filters[c].type != 0) {
            filters[c].type = 0;
            filteredCopies[c].resize(0);
        }
    if (eventDetect) {
        for (EventDetectSet& set : eventDetect->sets)
            set.events.resize(0);
        eventDetect->invalidateResults();
    }
}

const char* AdDialog::externalParamName(int tag) const
{
    switch (tag) {
    case int(kParamCorrelation): return "A/D correlation";
    case int(kParamEvents): return "A/D event detection";
    case int(kParamFilters): return "A/D digital filter";
    default: return AdConv::externalParamName(tag);
    }
}

statusT AdDialog::saveExternalPrefFile(fileT* f)
{
    if (statusT st = AdConv::saveExternalPrefFile(f))
        return st;
    if (adCorrelationOn(*this)) {
        qv::corr::BlockBuffer entry;
        correlation->saveWithSettings(entry);
        if (statusT st = ExternalPrefFile::writeBlock(f, kParamCorrelation, entry.bytes.data(), entry.bytes.size()))
            return st;
    }
    if (hasDetectedEvents()) {
        std::vector<uint8_t> block;
        eventDetectWriteResult(*eventDetect, &block);
        std::vector<uint8_t> payload(8 + block.size());
        storeU32(payload.data(), 1, true);
        storeU32(payload.data() + 4, uint32_t(block.size()), true);
        std::copy(block.begin(), block.end(), payload.begin() + 8);
        if (statusT st = ExternalPrefFile::writeBlock(f, kParamEvents, payload.data(), payload.size()))
            return st;
    }
    if (adUpperChannelFilters(*this)) {
        taggedBlockT block;
        if (startTaggedBlock(block, kParamFilters) != 0)
            return kErrNoMemory;
        const int n = std::clamp<int>(channel_num, 0, kMaxChannels);
        adAppendParam<uint32_t>(block, 1);
        adAppendParam<uint32_t>(block, uint32_t(n));
        for (int c = 0; c < n; ++c) {
            DigitalFilter df;
            df.mode = int32_t(filters[c].type);
            df.k = filters[c].k;
            for (int i = 0; i < 3; ++i)
                df.p[i] = filters[c].param[i];
            df.p[3] = filters[c].waveletFamily;
            df.p[4] = filters[c].waveletMember;
            writeDigitalFilter(df, block);
        }
        const int32_t length = taggedBlockLength(block);
        // A block that could not grow is missing bytes: nothing half written.
        if (length != int32_t(8 + n * (16 + 40)))
            return kErrNoMemory;
        if (statusT st = ExternalPrefFile::writeBlock(f, kParamFilters, block.data() + 8, size_t(length)))
            return st;
    }
    return 0;
}

statusT AdDialog::applyExternalParam(ExternalPrefFile::Param* p, bool all)
{
    if (!p)
        return 0;
    const std::vector<uint8_t>& payload = p->payload();
    const uint8_t* bytes = payload.data();
    const int64_t size = int64_t(payload.size());
    switch (p->tag) {
    case kParamFilters: {
        if (size < 8)
            return 0;
        // The entry's fields are in the byte order it was stored in.
        const uint32_t count = p->littleEndian ? loadLe32(bytes + 4) : loadBe32(bytes + 4);
        const uint8_t* pos = bytes + 8;
        const uint8_t* end = bytes + size;
        // Only the records the entry holds are read, whatever its count says.
        for (uint32_t i = 0; i < count && pos < end; ++i) {
            DigitalFilter df;
            if (readDigitalFilter(&df, &pos, end, p->littleEndian) != 0)
                break;
            const int c = int(std::min<uint32_t>(i, kMaxChannels - 1));
            AdConvFilter& to = filters[c];
            to.type = uint32_t(std::clamp(df.mode, 0, 7));
            to.k = df.k;
            for (int k = 0; k < 3; ++k)
                to.param[k] = df.p[k];
            to.waveletFamily = df.p[3];
            to.waveletMember = df.p[4];
            filteredCopies[c].resize(0);
        }
        return 0;
    }
    case kParamEvents: {
        if (size < 8)
            return 0;
        const int64_t n = std::min<int64_t>(loadLe32(bytes + 4), size - 8);
        return eventDetectReadResult(&ensureEventDetect(), bytes + 8, n);
    }
    case kParamCorrelation:
        if (!correlation)
            correlation = std::make_unique<AdDialogCorrelation>();
        // A block the correlation code cannot read leaves its settings as they were; the entry
        // is written first, so a failure here would stop the events and filters behind it from
        // being read, and a later save would drop them from the file.
        correlation->restoreWithSettings(bytes, size_t(size));
        return 0;
    default:
        return AdConv::applyExternalParam(p, all);
    }
}
