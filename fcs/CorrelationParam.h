#pragma once
// The settings with which FCS curves are fitted (one global record edited by the correlation
// window, one copy in every unit) and the fit record of a unit: flags, its settings and the
// results. Both are stored as framed blocks (settings tag 8, fit record tag 9 with the bleach
// fit, tag 0, inside).

#include "fcs/correlationBlocks.h"
#include "core/qvStatus.h"

#include <cstddef>
#include <cstdint>

struct CorrelationParamRange {
    double low = 0;
    double high = 0;
    int32_t steps = 0;   // number of start values taken from the range
};

struct CorrelationParam {
    // G0, first diffusion time (ms), fraction 1, second diffusion time, fraction 2, third
    // diffusion time, structure parameter Rz/Rxy.
    CorrelationParamRange ranges[7];
    uint8_t radiusConvention = 0;
    uint8_t tauD1Fixed = 0;
    int32_t binFactor = 0;
    int32_t componentCount = 0;
    uint8_t fitStructure = 0;
    uint8_t triplet = 0;
    uint8_t tripletTimeFixed = 0;
    double tripletTimeStart = 0;
    int32_t geometry = 0;          // 0 "2D", 1 "3D", 2 "dendrite"
    uint8_t extraComponent = 0;
    uint8_t transport = 0;
    uint8_t bleachCorrection = 0;
    double rxy = 0;
    double rz = 0;
    double fitTauFrom = 0;         // ms
    double fitTauTo = 0;           // ms
    uint8_t normalizeMean = 0;
    double structureValue = 0;
    uint8_t rxyFromReference = 0;
    uint8_t fitGinf = 0;
    uint8_t weighted = 0;
    double referenceD = 0;         // um2/s
    int32_t fccsModel = 0;
    int32_t fccsOption = 0;
    double fccsValue1 = 0;
    uint8_t fccsFlag1 = 0;
    uint8_t fccsFlag2 = 0;
    uint8_t fccsFlag3 = 0;
    double fccsValue2 = 0;
    uint8_t fixTauDRatios = 0;
    double tauD2Ratio = 0;
    double tauD3Ratio = 0;
    double dendriteY = 0;
    double dendriteDz = 0;
    uint8_t fitDendriteY = 0;
    uint8_t fitConcentrations = 0;
    int32_t componentSelector = 0;  // never saved
};

// The one global record; it holds the defaults from the start.
CorrelationParam& correlationParam();

// The global record gets the defaults (fields without a default keep their value); any other
// record becomes a copy of the global one.
void correlationParamSetDefaults(CorrelationParam* record);

// The correlation defaults in preference record 2204 (the little-endian word at 276; a record
// shorter than that reads as 0): bit 0 the radius convention (two-photon excitation), bit 2 the
// fixed first diffusion time, bits 3-4 the component count 1-3 (0 reads as 1). A word of 0
// (written before the record carried them) and the other fields leave the record as it is. Writing fills that word of a 282-byte record.
void readCorrelationDefaultsRecord(CorrelationParam* p, const uint8_t* record, size_t length);
void writeCorrelationDefaultsRecord(const CorrelationParam& p, uint8_t* record);

// The k-th start value of a range: 0 for steps <= 0; `low` for one step; 0 when an end is not
// positive; otherwise evenly spaced from low (k = 0) to high (k = steps - 1), k clamped.
double paramRangeValue(const CorrelationParamRange& range, int64_t k);

struct FcsFitRec {
    uint8_t fitted = 0;
    uint8_t refitRequested = 1;
    CorrelationParam settings;
    double fitFirstLagTime = 0;    // ms
    double axialRadius = 0;
    double structure = 0;
    double rms = 0;
    double tauD[3] = {};           // ms
    double fraction[3] = {};
    double eta[3] = {};
    double concentration[3] = {};  // molecules per cubic micrometre
    double g0 = 0;
    double ginf = 0;
    double tripletFraction = 0;
    double tripletTime = 0;
    double extraTauD = 0;
    double extraFraction = 0;
    double transportVelocity = 0;
    double transportFraction = 0;
    double dendriteY = 0;
    uint8_t bleachFitted = 0;
    double bleach[7] = {};         // a, b, c, b2, c2, time constant 1 (s), time constant 2 (s)

    FcsFitRec();
};

namespace qv::corr {

// The settings block (tag 8, version 8.0).
void writeSettings(BlockBuffer& out, const CorrelationParam& p);
// Reads a settings block into `p`: 256 (nothing consumed) when the next record is not one.
// Groups a stored version lacks leave their fields as they were.
statusT readSettings(ReadPosition& in, CorrelationParam& p);

// The fit record (tag 9, version 3.0) with its bleach block; `refitRequested` is not stored.
void writeFitRecord(BlockBuffer& out, const FcsFitRec& f);
// 256 (nothing consumed) when the next record is not a fit record; the position ends after
// the block.
statusT readFitRecord(ReadPosition& in, FcsFitRec& f);

} // namespace qv::corr

// Preference record 2800: exactly one settings block. Loading reads a record that begins with
// the settings tag into the global record, and leaves the global record untouched when the
// block is damaged or too new (a half-read block would mix stored and current settings);
// any other content is ignored. Saving makes the record exactly the block. Both answer 0.
statusT loadCorrelationPrefRecord(const std::vector<uint8_t>& record);
statusT saveCorrelationPrefRecord(std::vector<uint8_t>& record);
