#include "view3d/shiningDotParameters.h"

#include "platform/archive/keyedArchive.h"
#include "core/pref.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace shiningdot {

namespace {

const char* const kTextKeys[kTextFieldCount] = {
    "eyex", "eyey", "eyez", "eyed", "centerx", "centery", "centerz", "rotate1", "rotate2", "zstackFrom",
    "zstackTo", "dynamicRange1", "dynamicRange2", "dynamicRange3", "dynamicRange4", "dispRangeBottom1",
    "dispRangeBottom2", "dispRangeBottom3", "dispRangeBottom4", "fftRatio", "fftThick"};
const char* const kCheckKeys[kCheckBoxCount] = {"autoContrast", "distanceAware", "fftSw", "showAxes"};

} // namespace

QString textFieldKey(int field)
{
    return field >= 0 && field < kTextFieldCount ? QString::fromLatin1(kTextKeys[field]) : QString();
}

QString checkBoxKey(int box)
{
    return box >= 0 && box < kCheckBoxCount ? QString::fromLatin1(kCheckKeys[box]) : QString();
}

double textDoubleValue(const QString& text)
{
    const QByteArray b = text.toLatin1();
    const char* s = b.constData();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v))
        return end == s ? 0.0 : (v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max());
    return v;
}

int32_t textIntValue(const QString& text)
{
    const QByteArray b = text.toLatin1();
    const char* s = b.constData();
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s)
        return 0;
    // Out-of-range texts saturate rather than wrap.
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

ShiningDotParameters::ShiningDotParameters()
{
    const char* const defaults[kTextFieldCount] = {"0", "0", "200", "200", "0", "0", "0", "0", "0", "1", "0",
                                                  "1000", "1000", "1000", "1000", "0", "0", "0", "0", "10", "5"};
    for (int i = 0; i < kTextFieldCount; ++i)
        text[size_t(i)] = QString::fromLatin1(defaults[i]);
    check = {1, 0, 0, 1};
}

QByteArray ShiningDotParameters::archive() const
{
    QVariantMap dict;
    for (int i = 0; i < kTextFieldCount; ++i)
        dict.insert(textFieldKey(i), text[size_t(i)]);
    for (int i = 0; i < kCheckBoxCount; ++i)
        dict.insert(checkBoxKey(i), QVariant(qint64(check[size_t(i)])));
    dict.insert(QString::fromLatin1(kWindowFrameKey), stringFromRect(windowFrame));
    return keyedArchive(dict);
}

void ShiningDotParameters::applyDictionary(const QVariantMap& dict, bool* frameGiven)
{
    for (int i = 0; i < kTextFieldCount; ++i) {
        const auto it = dict.constFind(textFieldKey(i));
        if (it != dict.constEnd())
            text[size_t(i)] = it->toString();
    }
    for (int i = 0; i < kCheckBoxCount; ++i) {
        const auto it = dict.constFind(checkBoxKey(i));
        check[size_t(i)] = it != dict.constEnd() ? variantIntValue(*it) : 0;
    }
    const auto f = dict.constFind(QString::fromLatin1(kWindowFrameKey));
    if (frameGiven)
        *frameGiven = f != dict.constEnd();
    if (f != dict.constEnd())
        windowFrame = f->typeId() == QMetaType::QString ? rectFromString(f->toString()) : rectT<double>();
}

bool ShiningDotParameters::unarchive(const QByteArray& bytes, bool* frameGiven)
{
    if (frameGiven)
        *frameGiven = false;
    if (bytes.isEmpty()) {
        applyDictionary(QVariantMap(), frameGiven);
        return true;
    }
    QVariant root;
    if (!keyedUnarchive(bytes, &root) || root.typeId() != QMetaType::QVariantMap)
        return false;
    // The archive comes from files and the pasteboard: only what the window writes is taken, a
    // dictionary of strings and numbers. Objects of any other class refuse the whole archive.
    const QVariantMap dict = root.toMap();
    if (dict.contains(QStringLiteral("$classname")))
        return false;
    for (const QVariant& v : dict) {
        switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            break;
        default:
            return false;
        }
    }
    applyDictionary(dict, frameGiven);
    return true;
}

bool ShiningDotParameters::applyValue(const QVariant& value, bool* frameGiven)
{
    if (frameGiven)
        *frameGiven = false;
    if (!value.isValid())
        return true;
    if (value.typeId() == QMetaType::QByteArray)
        return unarchive(value.toByteArray(), frameGiven);
    if (value.typeId() == QMetaType::QVariantMap) {
        applyDictionary(value.toMap(), frameGiven);
        return true;
    }
    return false;
}

void ShiningDotParameters::eyeXYZChanged()
{
    // Unsigned 64-bit sums: each square of a field's value is at most 2^62, so three of them
    // (eye coordinates near the field limits) fit only without a sign bit.
    const int64_t x = intField(kEyeX), y = intField(kEyeY), z = intField(kEyeZ);
    const uint64_t s = uint64_t(x * x) + uint64_t(y * y) + uint64_t(z * z);
    text[kEyeD] = QString::number(int64_t(std::sqrt(double(s))));
}

void ShiningDotParameters::eyeDChanged()
{
    const double d = doubleField(kEyeD), x = doubleField(kEyeX), y = doubleField(kEyeY), z = doubleField(kEyeZ);
    const double n = x * x + y * y + z * z;
    if (!(n > 0))
        return;
    const double f = std::sqrt(d * d / n);
    auto toText = [](double v) {
        v = std::trunc(v);
        v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
        return QString::number(int64_t(v));
    };
    text[kEyeX] = toText(x * f);
    text[kEyeY] = toText(y * f);
    text[kEyeZ] = toText(z * f);
}

} // namespace shiningdot
