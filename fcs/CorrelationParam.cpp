#include "fcs/CorrelationParam.h"

#include "core/byteOrder.h"

#include <algorithm>

namespace {

void writeDefaults(CorrelationParam& p)
{
    const CorrelationParamRange ranges[7] = {
        {0.001, 1.0, 1}, {0.1, 50.0, 1}, {0.6, 0.9, 1}, {100.0, 2000.0, 1},
        {0.05, 0.2, 1},  {20.0, 100.0, 1}, {3.0, 1.0, 1},
    };
    std::copy(std::begin(ranges), std::end(ranges), p.ranges);
    p.radiusConvention = 1;
    p.tauD1Fixed = 0;
    p.binFactor = 7;
    p.componentCount = 1;
    p.fitStructure = 0;
    p.triplet = 0;
    p.tripletTimeFixed = 0;
    p.tripletTimeStart = 0.1;
    p.geometry = 1;
    p.extraComponent = 0;
    p.transport = 0;
    p.bleachCorrection = 0;
    p.rxy = 0.2;
    p.rz = 4.0;
    p.rxyFromReference = 0;
    p.fitGinf = 1;
    p.weighted = 1;
    p.referenceD = 414.0;
    p.fccsModel = 1;
    p.fccsOption = 0;
    p.fccsValue1 = 0.1;
    p.fccsValue2 = 0.1;
    p.tauD2Ratio = 1.26;
    p.dendriteY = 3.0;
    p.dendriteDz = 1.0;
    p.fitDendriteY = 0;
    p.fitConcentrations = 0;
    p.componentSelector = 0;
}

CorrelationParam makeGlobal()
{
    CorrelationParam p;
    writeDefaults(p);
    return p;
}

template <class T>
void readFlag(qv::corr::ReadPosition& in, T& flag)
{
    uint32_t v = 0;
    if (in.get(v))
        flag = v != 0;
}

} // namespace

CorrelationParam& correlationParam()
{
    static CorrelationParam global = makeGlobal();
    return global;
}

void correlationParamSetDefaults(CorrelationParam* record)
{
    if (!record)
        return;
    if (record == &correlationParam())
        writeDefaults(*record);
    else
        *record = correlationParam();
}

namespace {
constexpr size_t kCorrelationDefaultsWord = 276;
} // namespace

void readCorrelationDefaultsRecord(CorrelationParam* p, const uint8_t* record, size_t length)
{
    if (!p)
        return;
    uint16_t w = 0;
    if (record && length >= kCorrelationDefaultsWord + 2)
        w = loadField<uint16_t>(record + kCorrelationDefaultsWord, !kHostLittle);
    // A word of 0 was written before the record carried these defaults (a stored count is 1 to
    // 3): the program's own defaults stay.
    if (w == 0)
        return;
    p->radiusConvention = uint8_t(w & 1);
    p->tauD1Fixed = uint8_t(w >> 2 & 1);
    p->componentCount = std::max<int32_t>(1, int32_t(w >> 3 & 3));
}

void writeCorrelationDefaultsRecord(const CorrelationParam& p, uint8_t* record)
{
    if (!record)
        return;
    const uint16_t count = uint16_t(std::clamp<int32_t>(p.componentCount, 1, 3));
    const uint16_t w = uint16_t((p.radiusConvention ? 1u : 0u) | (p.tauD1Fixed ? 4u : 0u) | count << 3);
    storeField(record + kCorrelationDefaultsWord, w, !kHostLittle);
}

double paramRangeValue(const CorrelationParamRange& range, int64_t k)
{
    const int32_t n = range.steps;
    if (n <= 0)
        return 0;
    if (n == 1)
        return range.low;
    if (range.low <= 0 || range.high <= 0)
        return 0;
    k = std::clamp<int64_t>(k, 0, n - 1);
    if (k == 0)
        return range.low;
    if (k == n - 1)
        return range.high;
    return range.low + double(k) * (range.high - range.low) / double(n - 1);
}

FcsFitRec::FcsFitRec() : settings(correlationParam()) {}

namespace qv::corr {

void writeSettings(BlockBuffer& out, const CorrelationParam& p)
{
    const size_t frame = out.beginFrame(8);
    out.put<float>(8.0f);
    for (const CorrelationParamRange& r : p.ranges) {
        out.put<double>(r.low);
        out.put<double>(r.high);
        out.put<int32_t>(r.steps);
    }
    out.putFlag(p.radiusConvention);
    out.putFlag(p.tauD1Fixed);
    out.put<int32_t>(p.binFactor);
    out.put<int32_t>(p.componentCount);
    out.putFlag(p.fitStructure);
    out.putFlag(p.triplet);
    out.putFlag(p.tripletTimeFixed);
    out.put<double>(p.tripletTimeStart);
    out.put<int32_t>(p.geometry);
    out.putFlag(p.extraComponent);
    out.putFlag(p.transport);
    out.putFlag(p.bleachCorrection);
    out.put<double>(p.rxy);
    out.put<double>(p.rz);
    out.put<double>(p.fitTauFrom);
    out.put<double>(p.fitTauTo);
    out.putFlag(p.normalizeMean);
    out.put<double>(p.structureValue);
    out.putFlag(p.rxyFromReference);
    out.putFlag(p.fitGinf);
    out.putFlag(p.weighted);
    out.put<double>(p.referenceD);
    out.put<int32_t>(p.fccsModel);
    out.put<double>(p.fccsValue1);
    out.put<double>(p.fccsValue2);
    out.putFlag(p.fitConcentrations);                 // version 2
    out.putFlag(p.fixTauDRatios);                     // version 3
    out.put<double>(p.tauD2Ratio);
    out.put<double>(p.tauD3Ratio);
    out.putFlag(p.fccsFlag2);                         // version 4
    out.putFlag(p.fccsFlag1);                         // version 5
    out.putFlag(p.fccsFlag3);                         // version 6
    out.put<int32_t>(p.fccsOption);                   // version 7
    out.put<double>(p.dendriteY);                     // version 8
    out.put<double>(p.dendriteDz);
    out.putFlag(p.fitDendriteY);
    out.endFrame(frame);
}

statusT readSettings(ReadPosition& in, CorrelationParam& p)
{
    uint32_t tag = 0;
    if (!in.peekTag(tag) || tag != 8)
        return kErrGeneral;
    ReadPosition b = in;
    if (!in.enterFrame(b))
        return kErrGeneral;
    float version = 0;
    b.get(version);
    for (CorrelationParamRange& r : p.ranges) {
        b.get(r.low);
        b.get(r.high);
        b.get(r.steps);
        // The fit tries every combination of the seven ranges: a stored count is bounded so that
        // a damaged or foreign block cannot ask for an endless grid.
        r.steps = std::clamp<int32_t>(r.steps, 1, 10);
    }
    readFlag(b, p.radiusConvention);
    readFlag(b, p.tauD1Fixed);
    b.get(p.binFactor);
    b.get(p.componentCount);
    readFlag(b, p.fitStructure);
    readFlag(b, p.triplet);
    readFlag(b, p.tripletTimeFixed);
    b.get(p.tripletTimeStart);
    b.get(p.geometry);
    readFlag(b, p.extraComponent);
    readFlag(b, p.transport);
    readFlag(b, p.bleachCorrection);
    b.get(p.rxy);
    b.get(p.rz);
    b.get(p.fitTauFrom);
    b.get(p.fitTauTo);
    readFlag(b, p.normalizeMean);
    b.get(p.structureValue);
    readFlag(b, p.rxyFromReference);
    readFlag(b, p.fitGinf);
    readFlag(b, p.weighted);
    b.get(p.referenceD);
    b.get(p.fccsModel);
    b.get(p.fccsValue1);
    b.get(p.fccsValue2);
    if (version > 1.5f)
        readFlag(b, p.fitConcentrations);
    if (version > 2.5f) {
        readFlag(b, p.fixTauDRatios);
        b.get(p.tauD2Ratio);
        b.get(p.tauD3Ratio);
    }
    if (version > 3.5f)
        readFlag(b, p.fccsFlag2);
    if (version > 4.5f)
        readFlag(b, p.fccsFlag1);
    if (version > 5.5f)
        readFlag(b, p.fccsFlag3);
    if (version > 6.5f)
        b.get(p.fccsOption);
    if (version > 7.5f) {
        b.get(p.dendriteY);
        b.get(p.dendriteDz);
        readFlag(b, p.fitDendriteY);
    }
    return 0;
}

void writeFitRecord(BlockBuffer& out, const FcsFitRec& f)
{
    const size_t frame = out.beginFrame(9);
    out.put<float>(3.0f);
    writeSettings(out, f.settings);
    out.putFlag(f.fitted);
    out.put<double>(f.fitFirstLagTime);
    out.put<double>(f.axialRadius);
    out.put<double>(f.structure);
    out.put<double>(f.rms);
    out.put<uint32_t>(3);
    for (int i = 0; i < 3; ++i) {
        out.put<double>(f.tauD[i]);
        out.put<double>(f.fraction[i]);
    }
    for (double v : {f.g0, f.ginf, f.tripletFraction, f.tripletTime, f.extraTauD, f.extraFraction,
                     f.transportVelocity, f.transportFraction})
        out.put<double>(v);
    const size_t bleach = out.beginFrame(0);
    out.put<float>(1.0f);
    out.putFlag(f.bleachFitted);
    for (double v : f.bleach)
        out.put<double>(v);
    out.endFrame(bleach);
    for (int i = 0; i < 3; ++i) {
        out.put<double>(f.eta[i]);
        out.put<double>(f.concentration[i]);
    }
    out.put<double>(f.dendriteY);
    out.endFrame(frame);
}

statusT readFitRecord(ReadPosition& in, FcsFitRec& f)
{
    uint32_t tag = 0;
    if (!in.peekTag(tag) || tag != 9)
        return kErrGeneral;
    ReadPosition b = in;
    if (!in.enterFrame(b))
        return kErrGeneral;
    float version = 0;
    b.get(version);
    readSettings(b, f.settings);
    readFlag(b, f.fitted);
    b.get(f.fitFirstLagTime);
    b.get(f.axialRadius);
    b.get(f.structure);
    b.get(f.rms);
    uint32_t pairCount = 0;
    b.get(pairCount);
    // A later writer may store more components than this program has; the extra ones are skipped.
    auto readPairs = [&](double* first, double* second) {
        for (uint32_t i = 0; i < pairCount && !b.stopped(); ++i) {
            if (i < 3) {
                b.get(first[i]);
                b.get(second[i]);
            } else {
                b.skip(16);
            }
        }
    };
    readPairs(f.tauD, f.fraction);
    for (double* v : {&f.g0, &f.ginf, &f.tripletFraction, &f.tripletTime, &f.extraTauD, &f.extraFraction,
                      &f.transportVelocity, &f.transportFraction})
        b.get(*v);
    uint32_t bleachTag = 0;
    if (b.peekTag(bleachTag) && bleachTag == 0) {
        ReadPosition bl = b;
        if (b.enterFrame(bl)) {
            float bleachVersion = 0;
            bl.get(bleachVersion);
            readFlag(bl, f.bleachFitted);
            for (double& v : f.bleach)
                bl.get(v);
        }
    }
    if (version > 1.5f)
        readPairs(f.eta, f.concentration);
    if (version > 2.5f)
        b.get(f.dendriteY);
    return 0;
}

} // namespace qv::corr

statusT loadCorrelationPrefRecord(const std::vector<uint8_t>& record)
{
    uint32_t tag = 0;
    if (record.size() < 4)
        return 0;
    std::memcpy(&tag, record.data(), 4);
    if (tag != 8)
        return 0;
    qv::corr::ReadState state;
    qv::corr::ReadPosition in(record.data(), record.data() + record.size(), &state);
    CorrelationParam stored = correlationParam();
    if (qv::corr::readSettings(in, stored) == 0 && !state.stopped())
        correlationParam() = stored;
    return 0;
}

statusT saveCorrelationPrefRecord(std::vector<uint8_t>& record)
{
    qv::corr::BlockBuffer out;
    qv::corr::writeSettings(out, correlationParam());
    record = out.bytes;
    return 0;
}
