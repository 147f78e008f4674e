#include "image/formats/TiffPageLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Counts beyond this are no layout a TIFF's pages can have (the reader reads at most a few
// thousand pages); they are refused before anything multiplies them.
constexpr int64_t kMaxCount = 1 << 20;

QByteArray textBeforeNul(const QByteArray& description)
{
    const qsizetype nul = description.indexOf('\0');
    return (nul < 0 ? description : description.left(nul)).trimmed();
}

bool plausible(int64_t n) { return n >= 1 && n <= kMaxCount; }

// ImageJ's "key=value" lines.
TiffPageLayout imageJLayout(const QByteArray& text)
{
    TiffPageLayout l;
    QByteArray tunit, unit;
    double finterval = 0, spacing = 0;
    bool counted = false;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        bool ok = false;
        if (key == "channels" || key == "slices" || key == "frames") {
            const qlonglong n = value.toLongLong(&ok);
            if (!ok || !plausible(n))
                return {};
            (key == "channels" ? l.channels : key == "slices" ? l.slices : l.frames) = n;
            counted = true;
        } else if (key == "finterval") {
            finterval = value.toDouble(&ok);
            if (!ok || !std::isfinite(finterval) || finterval < 0)
                finterval = 0;
        } else if (key == "spacing") {
            spacing = value.toDouble(&ok);
            if (!ok || !std::isfinite(spacing) || spacing < 0)
                spacing = 0;
        } else if (key == "tunit") {
            tunit = value;
        } else if (key == "unit") {
            unit = value;
        }
    }
    if (!counted)
        return {};
    if (l.channels * l.slices > kMaxCount || l.pages() > kMaxCount)
        return {};
    l.known = true;
    // Channel fastest, then slice, then frame.
    l.channelStride = 1;
    l.sliceStride = l.channels;
    l.frameStride = l.channels * l.slices;
    double secondsPerUnit = 1;
    const QByteArray t = tunit.toLower();
    if (t == "ms" || t == "msec" || t == "millisecond" || t == "milliseconds")
        secondsPerUnit = 0.001;
    else if (t == "us" || t == "usec" || t == "\\u00b5s" || t == "µs")
        secondsPerUnit = 1e-6;
    else if (t == "min" || t == "minute" || t == "minutes")
        secondsPerUnit = 60;
    else if (t == "h" || t == "hr" || t == "hour" || t == "hours")
        secondsPerUnit = 3600;
    l.frameIntervalSec = finterval * secondsPerUnit;
    l.unitUm = micrometresPerUnit(unit);
    l.zSpacingUm = spacing * l.unitUm;
    return l;
}

// tifffile's {"shape": [...], "axes": "..."}.
TiffPageLayout tifffileLayout(const QByteArray& text)
{
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    const QString axes = o.value(QStringLiteral("axes")).toString().toUpper();
    const QJsonArray shape = o.value(QStringLiteral("shape")).toArray();
    if (axes.isEmpty() || axes.size() != shape.size())
        return {};
    TiffPageLayout l;
    // From the innermost page dimension outwards: each dimension's stride is the product of the
    // page dimensions inside it.
    int64_t stride = 1;
    bool seen[3] = {false, false, false};
    for (qsizetype k = axes.size() - 1; k >= 0; --k) {
        const QChar a = axes.at(k);
        const double v = shape.at(k).toDouble(-1);
        if (!(v >= 1 && v <= double(kMaxCount)) || v != std::floor(v))
            return {};
        const int64_t n = int64_t(v);
        if (a == QLatin1Char('Y') || a == QLatin1Char('X') || a == QLatin1Char('S'))
            continue;
        const int which = a == QLatin1Char('T') ? 0 : a == QLatin1Char('Z') ? 1 : a == QLatin1Char('C') ? 2 : -1;
        if (which < 0) {
            // A dimension the program has no place for: only a single one can be passed over.
            if (n != 1)
                return {};
            continue;
        }
        if (seen[which])
            return {};
        seen[which] = true;
        (which == 0 ? l.frames : which == 1 ? l.slices : l.channels) = n;
        (which == 0 ? l.frameStride : which == 1 ? l.sliceStride : l.channelStride) = stride;
        stride *= n;
        if (stride > kMaxCount)
            return {};
    }
    l.known = seen[0] || seen[1] || seen[2];
    return l.known ? l : TiffPageLayout{};
}

} // namespace

double micrometresPerUnit(const QByteArray& unit)
{
    const QByteArray u = unit.trimmed().toLower();
    if (u == "um" || u == "micron" || u == "microns" || u == "micrometer" || u == "micrometre" || u == "µm"
        || u == "\\u00b5m" || u == "\xb5m")
        return 1;
    if (u == "nm" || u == "nanometer" || u == "nanometre")
        return 0.001;
    if (u == "mm" || u == "millimeter" || u == "millimetre")
        return 1000;
    if (u == "cm" || u == "centimeter" || u == "centimetre")
        return 1e4;
    if (u == "m" || u == "meter" || u == "metre")
        return 1e6;
    if (u == "inch" || u == "in")
        return 25400;
    return 0;
}

TiffPageLayout tiffPageLayoutOfDescription(const QByteArray& description)
{
    const QByteArray text = textBeforeNul(description);
    if (text.startsWith('{'))
        return tifffileLayout(text);
    if (text.startsWith("ImageJ="))
        return imageJLayout(text);
    return {};
}

double tiffDescriptionUnitUm(const QByteArray& description)
{
    const QByteArray text = textBeforeNul(description);
    if (!text.startsWith("ImageJ="))
        return 0;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && line.left(eq).trimmed() == "unit")
            return micrometresPerUnit(line.mid(eq + 1));
    }
    return 0;
}

double tiffPixelSizeUm(double xResolution, int resolutionUnit, const QByteArray& description)
{
    if (!(xResolution > 0) || !std::isfinite(xResolution))
        return 0;
    double unitUm = tiffDescriptionUnitUm(description);
    // ImageJ writes "no unit" in the tag for micrometres and names the length in its
    // description; a unit the tag names is read only when the description names none.
    if (!(unitUm > 0))
        unitUm = resolutionUnit == 2 ? micrometresPerUnit("inch") : resolutionUnit == 3 ? micrometresPerUnit("cm") : 0;
    const double um = unitUm / xResolution;
    return std::isfinite(um) && um > 0 ? um : 0;
}
