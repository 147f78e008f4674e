#include "ratio/RatioSettingsArchive.h"

#include "core/pref.h"

#include <cereal/archives/xml.hpp>

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

// The record's fields under their own names, each class with its version (0): cereal writes the
// version with the first element of each class only, and finds elements by name when reading.
namespace cereal {

namespace {

// A stored number the 32-bit field cannot hold (an edited or foreign preference) is a damaged
// default, not one to cut to its low bits: it is read wide and refused.
template <class Archive>
int32_t loadInt32(Archive& ar, const char* name)
{
    int64_t v = 0;
    ar(make_nvp(name, v));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw std::out_of_range(name);
    return int32_t(v);
}

} // namespace

template <class Archive>
void save(Archive& ar, const BioImageRatioBase::Ut_& u, std::uint32_t)
{
    ar(make_nvp("nxn", u.nxn), make_nvp("lowestN", u.lowestN));
}
template <class Archive>
void load(Archive& ar, BioImageRatioBase::Ut_& u, std::uint32_t)
{
    u.nxn = loadInt32(ar, "nxn");
    u.lowestN = loadInt32(ar, "lowestN");
}

template <class Archive>
void save(Archive& ar, const BioImageRatioBase::Ut0_& u, std::uint32_t)
{
    ar(make_nvp("from", u.from), make_nvp("averageN", u.averageN));
}
template <class Archive>
void load(Archive& ar, BioImageRatioBase::Ut0_& u, std::uint32_t)
{
    u.from = loadInt32(ar, "from");
    u.averageN = loadInt32(ar, "averageN");
}

template <class Archive>
void serialize(Archive& ar, BioImageRatioBase::Ut1_& u, std::uint32_t)
{
    ar(make_nvp("Kd", u.Kd), make_nvp("Rmin", u.Rmin), make_nvp("Rmax", u.Rmax), make_nvp("beta", u.beta),
       make_nvp("visc", u.visc));
}

template <class Archive>
void serialize(Archive& ar, BioImageRatioBase::SingleWaveDye& d, std::uint32_t)
{
    ar(make_nvp("Kapp", d.Kapp), make_nvp("FmaxFmin", d.FmaxFmin));
}

template <class Archive>
void save(Archive& ar, const BioImageRatio& r, std::uint32_t)
{
    ar(make_nvp("ratioMode", r.ratioMode), make_nvp("f0mode", r.f0mode), make_nvp("calcium", r.calcium),
       make_nvp("cutoffDimmPixel", r.cutoffDimmPixel), make_nvp("autoMask", r.autoMask),
       make_nvp("minusDisp", r.minusDisp), make_nvp("logOrPercent", r.logOrPercent),
       make_nvp("calcF3ratio", r.calcF3ratio), make_nvp("calcF4ratio", r.calcF4ratio),
       make_nvp("calcF3F4", r.calcF3F4), make_nvp("f0Frame_", r.f0Frame_),
       make_nvp("f0AverageFrameN_", r.f0AverageFrameN_), make_nvp("f0Smooth", r.f0Smooth),
       make_nvp("f0Line", r.f0Line), make_nvp("fura", r.fura), make_nvp("fluo", r.fluo),
       make_nvp("furaptra", r.furaptra));
}
template <class Archive>
void load(Archive& ar, BioImageRatio& r, std::uint32_t)
{
    r.ratioMode = loadInt32(ar, "ratioMode");
    r.f0mode = loadInt32(ar, "f0mode");
    r.calcium = loadInt32(ar, "calcium");
    ar(make_nvp("cutoffDimmPixel", r.cutoffDimmPixel), make_nvp("autoMask", r.autoMask),
       make_nvp("minusDisp", r.minusDisp));
    r.logOrPercent = loadInt32(ar, "logOrPercent");
    ar(make_nvp("calcF3ratio", r.calcF3ratio), make_nvp("calcF4ratio", r.calcF4ratio));
    r.calcF3F4 = loadInt32(ar, "calcF3F4");
    ar(make_nvp("f0Frame_", r.f0Frame_), make_nvp("f0AverageFrameN_", r.f0AverageFrameN_),
       make_nvp("f0Smooth", r.f0Smooth), make_nvp("f0Line", r.f0Line), make_nvp("fura", r.fura),
       make_nvp("fluo", r.fluo), make_nvp("furaptra", r.furaptra));
}

} // namespace cereal

QString ratioSettingsArchive(const BioImage::Ratio& r)
{
    std::ostringstream out;
    {
        // The record goes unnamed, as "value0"; the archive is complete when it is destroyed.
        cereal::XMLOutputArchive archive(out);
        archive(static_cast<const BioImageRatio&>(r));
    }
    return QString::fromStdString(out.str());
}

bool ratioSettingsFromArchive(const QString& text, BioImage::Ratio* out)
{
    if (!out)
        return false;
    BioImage::Ratio r(out->image);
    try {
        std::istringstream in(text.toStdString());
        cereal::XMLInputArchive archive(in);
        archive(static_cast<BioImageRatio&>(r));
    } catch (const std::exception&) {
        // A document that does not parse, lacks the "cereal" root or a field, or holds a number
        // that does not read: nothing of it is taken.
        return false;
    }
    *out = r;
    return true;
}

BioImage::Ratio ratioLoadDefault(const BioImage::Ratio& own)
{
    BioImage::Ratio def(own);
    const QString text = Pref(QLatin1String(kRatioDefaultPrefKey)).value().toString();
    // An unreadable default falls back to the image's own settings, as a missing one does.
    if (!text.isEmpty())
        (void)ratioSettingsFromArchive(text, &def);
    return def;
}

void ratioStoreDefault(const BioImage::Ratio& ratio)
{
    Pref(QLatin1String(kRatioDefaultPrefKey)).setValue(ratioSettingsArchive(ratio));
}
