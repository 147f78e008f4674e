#include "app/model/openerTable.h"

#include <cstring>

namespace {

char foldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char(c - u'a' + 'A') : (c < 128 ? char(c) : '\0'); }

} // namespace

bool equalsIgnoringCase(const QString& extension, const char* literal)
{
    if (!literal || !*literal || extension.isEmpty())
        return false;
    const size_t n = std::strlen(literal);
    if (size_t(extension.size()) != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = extension[qsizetype(i)].unicode();
        if (c >= 128)
            return false;   // only ASCII folds; other characters never equal a literal letter
        const char l = literal[i];
        const char lf = (l >= 'a' && l <= 'z') ? char(l - 'a' + 'A') : l;
        if (foldAscii(c) != lf)
            return false;
    }
    return true;
}

OpenerRow openerDispatchRow(uint32_t type, uint32_t creator, const QString& ext, bool imageAsked)
{
    using namespace opener;
    auto is = [&](const char* lit) { return equalsIgnoringCase(ext, lit); };

    if (!imageAsked && (type == kTypePreference || is("qvpref")))
        return OpenerRow::Preference;
    if (!imageAsked && (type == kTypeLayout || is("layout") || is("dizirez")))
        return OpenerRow::Layout;
    if (is("eeg") || is("edf") || is("bdf") || is("m00"))
        return OpenerRow::EEG;
    if (is("events"))
        return OpenerRow::EventEnsemble;
    if (!imageAsked && (type == kTypeAdData || is("dta") || (creator == kCreatorPulse && is("dat"))))
        return OpenerRow::AdData;
    if (!imageAsked && is("cimg"))
        return OpenerRow::ConfiguredImage;
    if (is("elc"))
        return OpenerRow::DovekAd;
    if (is("pic"))
        return OpenerRow::BioRadPic;
    if (type == kType3DParam || type == kTypeImage || is("dtf") || is("dts"))
        return OpenerRow::NativeImage;
    if (is("pcx") || is("tim"))
        return OpenerRow::PcxTim;
    if (type == kTypeTiff || is("tif") || is("tiff") || is("stk") || is("GEL") || is("LSM"))
        return OpenerRow::TiffFamily;
    if (is("img"))
        return OpenerRow::Argus;
    if (is("xml"))
        return OpenerRow::Prairie;
    if (is("oib"))
        return OpenerRow::OlympusOib;
    if (is("oif"))
        return OpenerRow::OlympusOif;
    if (is("oir"))
        return OpenerRow::OlympusOir;
    if (is("qvcor"))
        return OpenerRow::Correlation;
    if (is("spike"))
        return OpenerRow::SpikeTiming;
    if (is("counter"))
        return OpenerRow::EventCounter;
    if (is("pptx") || is("xlsx") || is("docx"))
        return OpenerRow::Office;
    if (type == kTypeText || is("txt"))
        return OpenerRow::Text;
    if (is("mp4") || is("mov"))
        return OpenerRow::Movie;
    return OpenerRow::Unknown;
}

bool openerIsParameterFile(uint32_t type, const QString& ext)
{
    return equalsIgnoringCase(ext, "qvprm") || type == opener::kTypeImageParam || type == opener::kType3DParam;
}

bool openerRowHandsBackImage(OpenerRow row)
{
    switch (row) {
    case OpenerRow::BioRadPic:
    case OpenerRow::NativeImage:
    case OpenerRow::PcxTim:
    case OpenerRow::TiffFamily:
    case OpenerRow::Argus:
    case OpenerRow::Prairie:
    case OpenerRow::OlympusOif:
    case OpenerRow::OlympusOir:
    case OpenerRow::Office:
        return true;
    default:
        return false;
    }
}

QString openerExtensionOfName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}
