#pragma once
// Correlation files written byte by byte from the stored layout, independently of the
// program's own writer: little-endian fields, framed blocks with a patched payload length.

#include "tests/support/leBytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixture {

struct Bytes : LeBytesT<Bytes> {
    Bytes& str(const std::string& s) { return chars(s); }
};

// tag, payload length, payload.
inline std::vector<uint8_t> frame(uint32_t tag, const std::vector<uint8_t>& payload)
{
    Bytes f;
    f.u32(tag).u32(uint32_t(payload.size())).raw(payload);
    return f.b;
}

// A settings block of the given version holding the groups that version has. Every value is
// distinct so that a field read into the wrong place shows.
inline std::vector<uint8_t> settings(float version = 8.0f)
{
    Bytes p;
    p.f32(version);
    for (int r = 0; r < 7; ++r)
        p.f64(0.5 + r).f64(10.0 + r).i32(r + 1);
    p.u32(1).u32(0);         // radiusConvention, tauD1Fixed
    p.i32(5).i32(2);         // binFactor, componentCount
    p.u32(1).u32(1).u32(0);  // fitStructure, triplet, tripletTimeFixed
    p.f64(0.25);             // tripletTimeStart
    p.i32(0);                // geometry
    p.u32(0).u32(1).u32(1);  // extraComponent, transport, bleachCorrection
    p.f64(0.3).f64(5.0).f64(0.01).f64(300.0);   // rxy, rz, fitTauFrom, fitTauTo
    p.u32(1);                // normalizeMean
    p.f64(16.5);             // structureValue
    p.u32(0).u32(1).u32(0);  // rxyFromReference, fitGinf, weighted
    p.f64(400.0);            // referenceD
    p.i32(2);                // fccsModel
    p.f64(0.7).f64(0.8);     // fccsValue1, fccsValue2
    if (version > 1.5f)
        p.u32(1);            // fitConcentrations
    if (version > 2.5f)
        p.u32(1).f64(1.5).f64(2.5);   // fixTauDRatios, tauD2Ratio, tauD3Ratio
    if (version > 3.5f)
        p.u32(1);            // fccsFlag2
    if (version > 4.5f)
        p.u32(1);            // fccsFlag1
    if (version > 5.5f)
        p.u32(1);            // fccsFlag3
    if (version > 6.5f)
        p.i32(3);            // fccsOption
    if (version > 7.5f)
        p.f64(4.5).f64(2.0).u32(1);   // dendriteY, dendriteDz, fitDendriteY
    return frame(8, p.b);
}

// A fit record (version 3.0) with `pairs` component pairs.
inline std::vector<uint8_t> fitRecord(uint32_t pairs = 3, float settingsVersion = 8.0f)
{
    Bytes p;
    p.f32(3.0f).raw(settings(settingsVersion));
    p.u32(1);                                   // fitted
    p.f64(0.001).f64(1.6).f64(8.0).f64(0.0125); // fitFirstLagTime, axialRadius, structure, rms
    p.u32(pairs);
    for (uint32_t i = 0; i < pairs; ++i)
        p.f64(0.1 * (i + 1)).f64(0.01 * (i + 1));   // tauD, fraction
    for (int i = 0; i < 8; ++i)
        p.f64(100.0 + i);   // g0 ... transportFraction
    Bytes bl;
    bl.f32(1.0f).u32(1);
    for (int i = 0; i < 7; ++i)
        bl.f64(-1.0 - i);
    p.raw(frame(0, bl.b));
    for (uint32_t i = 0; i < pairs; ++i)
        p.f64(2.0 * (i + 1)).f64(1000.0 * (i + 1));   // eta, concentration
    p.f64(7.25);   // dendriteY
    return frame(9, p.b);
}

// A unit record of version 2.0.
inline std::vector<uint8_t> unit(const std::vector<double>& g, const std::vector<double>& tau, uint16_t r = 100,
                                 uint16_t gr = 200, uint16_t bl = 300, uint32_t samples = 2000, uint32_t photons = 300,
                                 double version = 2.0)
{
    Bytes u;
    u.u32(1).f64(version).add<uint16_t>(r).add<uint16_t>(gr).add<uint16_t>(bl);
    u.u32(uint32_t(g.size() * 8));
    for (double v : g)
        u.f64(v);
    u.u32(samples).u32(photons);
    u.u32(uint32_t(tau.size() * 8));
    for (double v : tau)
        u.f64(v);
    u.raw(fitRecord());
    return u.b;
}

inline std::vector<uint8_t> point(const std::vector<std::vector<uint8_t>>& units, const std::vector<uint8_t>* fccs = nullptr)
{
    Bytes p;
    p.u32(2).f64(1.1).u32(uint32_t(units.size())).u32(fccs ? 1 : 0);
    for (const auto& u : units)
        p.raw(u);
    if (fccs)
        p.raw(*fccs);
    return p.b;
}

inline std::vector<uint8_t> correlation(const std::string& name, const std::vector<double>& tau, uint32_t nUnits,
                                        const std::vector<std::vector<uint8_t>>& points, uint32_t hasFccs = 0)
{
    Bytes c;
    c.u32(3).f64(1.1).u32(uint32_t(points.size())).u32(nUnits).u32(hasFccs);
    c.u32(uint32_t(name.size() + 4)).str(name);
    c.u32(uint32_t(tau.size() * 8));
    for (double v : tau)
        c.f64(v);
    for (const auto& p : points)
        c.raw(p);
    return c.b;
}

inline std::vector<uint8_t> segmentMean(const std::vector<std::vector<uint8_t>>& correlations, double t0 = 0.5,
                                        double t1 = 2.5)
{
    Bytes p;
    p.f64(1.0).f64(t0).f64(t1).u32(uint32_t(correlations.size()));
    for (const auto& c : correlations)
        p.raw(c);
    return frame(7, p.b);
}

inline std::vector<uint8_t> mean(const std::vector<std::vector<uint8_t>>& divMeans, uint32_t flags = 1)
{
    Bytes m;
    m.u32(4).f64(1.1).u32(uint32_t(divMeans.size())).u32(flags);
    for (const auto& d : divMeans)
        m.raw(d);
    return m.b;
}

inline std::vector<uint8_t> group(const std::vector<std::vector<uint8_t>>& means, bool expanded = true, bool enabled = false)
{
    Bytes g;
    g.u32(5).f64(1.1).u32(uint32_t(means.size())).u32(expanded ? 1 : 0).u32(enabled ? 1 : 0);
    for (const auto& m : means)
        g.raw(m);
    return g.b;
}

inline std::vector<uint8_t> file(const std::vector<std::vector<uint8_t>>& groups)
{
    Bytes p;
    p.f64(1.0).u32(uint32_t(groups.size()));
    for (const auto& g : groups)
        p.raw(g);
    return frame(6, p.b);
}

// One group, one mean, one correlation "cellA" with one point of one curve over four lags.
inline std::vector<uint8_t> simpleFile()
{
    const std::vector<double> tau = {0.01, 0.02, 0.04, 0.08};
    const std::vector<double> g = {0.5, 0.4, 0.3, 0.2};
    return file({group({mean({segmentMean({correlation("cellA", tau, 1, {point({unit(g, tau)})})})})})});
}

} // namespace fixture
