#include "image/core/ColorLut.h"

#include "image/core/ImageBase.h"
#include "image/core/formulaT.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"

#include "platform/archive/keyedArchive.h"

#include <QFile>
#include <QStringList>
#include <QVariantList>

#include <cstdlib>
#include <cstring>

namespace {

const QString kClass = QStringLiteral("ColorLut");
const QString kUserPrefKey = QStringLiteral("ColotLut_UserPref");
constexpr int64_t kEntries = 256;

uint16_t u16Of(const QVariant& v)
{
    return saturatingTrunc<uint16_t>(v.toDouble());
}

QVariant stringOrNil(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }

} // namespace

ColorLut::ColorLut(const QString& n, int16_t number) : index(number), name(n) {}

ColorLut::ColorLut(const QVariantMap& entry)
{
    name = entry.value(QStringLiteral("name")).toString();
    index = int16_t(entry.value(QStringLiteral("idx")).toLongLong());
    const QVariantList list = entry.value(QStringLiteral("rgblist16")).toList();
    heapT<Entry> colours(list.size());
    if (colours.count() != list.size())
        return;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariantMap c = list[i].toMap();
        *colours.elementAt(i) = Entry(u16Of(c.value(QStringLiteral("red"))), u16Of(c.value(QStringLiteral("green"))),
                                      u16Of(c.value(QStringLiteral("blue"))));
    }
    setRgbs(colours.data(), colours.count());
    byFormula = false;
}

ColorLut::ColorLut(const ColorLut& o)
    : index(o.index), name(o.name), formulaR(o.formulaR), formulaG(o.formulaG), formulaB(o.formulaB),
      byFormula(o.byFormula), rgbs_(o.rgbs_), palette_(o.palette_)
{
}

ColorLut::~ColorLut() = default;

const heapT<ColorLut::Entry>& ColorLut::rgbs()
{
    if (!byFormula || rgbs_.count() >= kEntries)
        return rgbs_;
    if (rgbs_.setSize(kEntries) != 0)
        return rgbs_;
    const QString* texts[3] = {&formulaR, &formulaG, &formulaB};
    formulaT f[3];
    bool ok[3] = {false, false, false};
    QByteArray utf8[3];
    for (int c = 0; c < 3; ++c) {
        if (texts[c]->isEmpty())
            continue;
        utf8[c] = texts[c]->toUtf8();
        f[c].vars[0] = 'x';
        f[c].cursor = utf8[c].constData();
        f[c].count = 0;
        ok[c] = f[c].parse() == 0;
    }
    for (int64_t i = 0; i < kEntries; ++i) {
        const double x = double(i) / 255.0 * 65536.0;
        uint16_t v[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            double r = 0;
            if (ok[c] && f[c].evalArray(&r, &x, nullptr) == 0)
                v[c] = saturatingTrunc<uint16_t>(r);
        }
        *rgbs_.elementAt(i) = Entry(v[0], v[1], v[2]);
    }
    resetColorSpace();
    return rgbs_;
}

void ColorLut::setRgbs(const Entry* colours, int64_t n)
{
    if (!colours || n < 1)
        return;
    heapT<Entry> out(kEntries);
    if (out.count() != kEntries)
        return;
    for (int64_t i = 0; i < kEntries; ++i)
        *out.elementAt(i) = colours[n == kEntries ? i : (i * (n - 1)) / 255];
    rgbs_ = std::move(out);
    resetColorSpace();
}

void ColorLut::setColorSpecs(const ColorSpec specs[256])
{
    if (!specs || rgbs_.setSize(kEntries) != 0)
        return;
    for (int64_t i = 0; i < kEntries; ++i)
        *rgbs_.elementAt(i) = Entry(specs[i].red, specs[i].green, specs[i].blue);
    resetColorSpace();
}

void ColorLut::resetRgbs() { rgbs_.resize(0); }

void ColorLut::resetColorSpace()
{
    if (rgbs_.count() < 1)
        return;
    auto p = std::make_shared<Palette>();
    p->fill(0);
    const int64_t n = std::min<int64_t>(rgbs_.count(), kEntries);
    for (int64_t i = 0; i < n; ++i) {
        const Entry& e = *rgbs_.elementAt(i);
        (*p)[size_t(3 * i)] = uint8_t(e.x >> 8);
        (*p)[size_t(3 * i + 1)] = uint8_t(e.y >> 8);
        (*p)[size_t(3 * i + 2)] = uint8_t(e.z >> 8);
    }
    palette_ = std::move(p);
}

ColorLut::Entry ColorLut::rgbU16(int i)
{
    const heapT<Entry>& e = rgbs();
    if (e.count() < kEntries || i < 0 || i >= kEntries)
        return Entry(0, 0, 0);
    return *e.elementAt(i);
}

ColorLutColor ColorLut::color(int i)
{
    const Entry e = rgbU16(i);
    return {e.x / 65535.0, e.y / 65535.0, e.z / 65535.0, 1.0};
}

ColorLutColor ColorLut::symbolColor()
{
    switch (index) {
    case 8000:
    case 8001:
    case 8002: return {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1.0};  // dark grey
    case 8005: return {0, 1, 0, 1};
    case 8007: return {1, 0, 0, 1};
    case 8008: return {0, 0, 1, 1};
    case 8009: return {1, 0, 1, 1};
    case 8020:
    case 8021:
    case 8025: return {0.5, 0, 0.5, 1};  // purple
    default: break;
    }
    const heapT<Entry>& e = rgbs();
    int best = 0;
    int64_t bestSum = -1;
    for (int64_t i = 0; i < e.count(); ++i) {
        const Entry& c = *e.elementAt(i);
        const int64_t sum = int64_t(c.x) + c.y + c.z;
        if (sum > bestSum) {
            bestSum = sum;
            best = int(i);
        }
    }
    return color(best);
}

QVariantMap ColorLut::encodeWithCoder() const
{
    QVariantMap o;
    o.insert(QStringLiteral("$classname"), kClass);
    o.insert(QStringLiteral("$classes"), QStringList{kClass, QStringLiteral("NSObject")});
    o.insert(QStringLiteral("index"), qint64(index));
    o.insert(QStringLiteral("name"), stringOrNil(name));
    o.insert(QStringLiteral("formulaR"), stringOrNil(formulaR));
    o.insert(QStringLiteral("formulaG"), stringOrNil(formulaG));
    o.insert(QStringLiteral("formulaB"), stringOrNil(formulaB));
    o.insert(QStringLiteral("byFormula"), byFormula);
    const int64_t n = rgbs_.count();
    if (n > 0) {
        QByteArray bytes(qsizetype(n * 6), Qt::Uninitialized);
        auto* b = reinterpret_cast<unsigned char*>(bytes.data());
        for (int64_t i = 0; i < n; ++i) {
            const Entry& e = *rgbs_.elementAt(i);
            const uint16_t c[3] = {e.x, e.y, e.z};
            for (int k = 0; k < 3; ++k) {
                b[6 * i + 2 * k] = uint8_t(c[k] & 0xff);
                b[6 * i + 2 * k + 1] = uint8_t(c[k] >> 8);
            }
        }
        o.insert(QStringLiteral("rgbsU16"), bytes);
    }
    return o;
}

ColorLutRef ColorLut::initWithCoder(const QVariantMap& a)
{
    auto lut = std::make_shared<ColorLut>();
    lut->index = int16_t(a.value(QStringLiteral("index")).toLongLong());
    lut->name = a.value(QStringLiteral("name")).toString();
    auto formula = [&](const char* key) {
        const QVariant v = a.value(QString::fromLatin1(key));
        return v.isValid() ? v.toString() : QString();
    };
    lut->formulaR = formula("formulaR");
    lut->formulaG = formula("formulaG");
    lut->formulaB = formula("formulaB");
    const QByteArray bytes = a.value(QStringLiteral("rgbsU16")).toByteArray();
    const int64_t n = bytes.size() / 6;
    if (n >= kEntries) {
        heapT<Entry> colours(n);
        if (colours.count() == n) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
            for (int64_t i = 0; i < n; ++i) {
                auto u16 = [&](int k) { return uint16_t(b[6 * i + 2 * k] | (b[6 * i + 2 * k + 1] << 8)); };
                *colours.elementAt(i) = Entry(u16(0), u16(1), u16(2));
            }
            lut->setRgbs(colours.data(), n);
        }
    }
    lut->byFormula = a.value(QStringLiteral("byFormula")).toBool();
    return lut;
}

ColorLutList ColorLut::readPlist(const QByteArray& bytes)
{
    ColorLutList out;
    if (bytes.isEmpty())
        return out;
    QVariant v;
    if (!readPropertyList(bytes, &v))
        return out;
    for (const QVariant& item : v.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(std::make_shared<ColorLut>(item.toMap()));
    return out;
}

const ColorLutList& ColorLut::lutsAppProper()
{
    static const ColorLutList builtIn = [] {
        QFile f(resourcesFolder() + QStringLiteral("/clut.plist"));
        if (!f.open(QIODevice::ReadOnly) || f.size() > (64 << 20))
            return ColorLutList();
        return readPlist(f.readAll());
    }();
    return builtIn;
}

ColorLutList ColorLut::lutsUserPref()
{
    Pref pref(kUserPrefKey);
    const QVariant v = pref.value();
    if (!v.isValid()) {
        pref.setValue(QVariantList{});
        return {};
    }
    ColorLutList out;
    for (const QVariant& item : v.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(initWithCoder(item.toMap()));
    return out;
}

ColorLutList ColorLut::lutsWithImage(const ImageBase* image)
{
    ColorLutList all = lutsAppProper();
    all.append(lutsUserPref());
    if (image)
        all.append(image->ownLuts);
    return all;
}

ColorLutRef ColorLut::lutOfIndex(int16_t number, const ImageBase* image)
{
    for (const ColorLutRef& l : lutsAppProper())
        if (l && l->index == number)
            return l;
    for (const ColorLutRef& l : lutsUserPref())
        if (l && l->index == number)
            return l;
    if (image)
        for (const ColorLutRef& l : image->ownLuts)
            if (l && l->index == number)
                return l;
    return nullptr;
}
