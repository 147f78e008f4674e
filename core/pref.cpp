#include "core/pref.h"

#include "core/foundationExt.h"

#include "platform/dispatch/qvDispatch.h"
#include "core/textFormat.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegularExpression>

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace {

bool isStringValue(const QVariant& v) {
  const int id = v.metaType().id();
  return id == QMetaType::QString || id == QMetaType::QByteArray;
}

int32_t leadingInt(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > (long long)INT_MAX + 1) break;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int32_t(v);
}

bool leadingBool(const QString& text) {
  const QString s = text.trimmed();
  qsizetype i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  const QChar c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

QString numberText(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, r.ec == std::errc() ? qsizetype(r.ptr - buf) : 0);
}

QList<double> numbersIn(const QString& s, int max) {
  static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
  QList<double> out;
  auto it = number.globalMatch(s);
  while (it.hasNext() && out.size() < max) out.append(leadingNumber(it.next().captured(0)));
  while (out.size() < max) out.append(0.0);
  return out;
}

}  // namespace

int32_t variantIntValue(const QVariant& v) {
  if (!v.isValid()) return 0;
  if (isStringValue(v)) return leadingInt(v.toString());
  switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      if (std::isnan(d)) return 0;
      // Truncation toward zero, as a number object's integer value.
      if (d >= 2147483647.0) return INT_MAX;
      if (d <= -2147483648.0) return INT_MIN;
      return int32_t(d);
    }
    default: {
      bool ok = false;
      const qlonglong l = v.toLongLong(&ok);
      return ok ? int32_t(l) : 0;
    }
  }
}

double variantDoubleValue(const QVariant& v) {
  if (!v.isValid()) return 0.0;
  if (isStringValue(v)) return leadingNumber(v.toString());
  if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : 0.0;
}

bool variantBoolValue(const QVariant& v) {
  if (!v.isValid()) return false;
  if (isStringValue(v)) return leadingBool(v.toString());
  if (v.metaType().id() == QMetaType::Bool) return v.toBool();
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok && d != 0.0;
}

QString stringFromRect(const rectT<double>& r) {
  return sprintfNS("{{%@, %@}, {%@, %@}}", numberText(r.o.x), numberText(r.o.y), numberText(r.s.x),
                   numberText(r.s.y));
}

rectT<double> rectFromString(const QString& s) {
  const QList<double> n = numbersIn(s, 4);
  return rectT<double>(n[0], n[1], n[2], n[3]);
}

QString stringFromPoint(const vec2<double>& p) { return sprintfNS("{%@, %@}", numberText(p.x), numberText(p.y)); }

vec2<double> pointFromString(const QString& s) {
  const QList<double> n = numbersIn(s, 2);
  return vec2<double>(n[0], n[1]);
}

// ---- PrefBase -----------------------------------------------------------------------------------

PrefBase::~PrefBase() = default;

QString PrefBase::keyPrefix() const { return QString(""); }

QString PrefBase::keyPath() const { return appendStringsNS(keyPrefix(), key_); }

QVariant PrefBase::value() const { return root()->valueForKeyPath(keyPath()); }

QVariant PrefBase::valueWithDefault(const QVariant& defaultValue) {
  const QVariant v = value();
  if (!v.isValid() && defaultValue.isValid()) {
    setValue(defaultValue);
    return defaultValue;
  }
  return v;
}

int32_t PrefBase::intValue(int32_t defaultValue) {
  const QVariant v = value();
  if (!v.isValid()) {
    setValue(QVariant(int(defaultValue)));
    return defaultValue;
  }
  return variantIntValue(v);
}

double PrefBase::doubleValue(int32_t defaultValue) {
  const QVariant v = value();
  if (!v.isValid()) {
    setValue(QVariant(int(defaultValue)));
    return double(defaultValue);
  }
  return variantDoubleValue(v);
}

float PrefBase::floatValue(float defaultValue) {
  const QVariant v = value();
  if (!v.isValid()) {
    setValue(QVariant(defaultValue));
    return defaultValue;
  }
  return float(variantDoubleValue(v));
}

bool PrefBase::getBool(bool defaultValue) {
  const QVariant v = value();
  if (!v.isValid()) {
    setValue(QVariant(defaultValue));
    return defaultValue;
  }
  return variantBoolValue(v);
}

void PrefBase::toggle() { setValue(QVariant(!getBool(false))); }

rectT<double> PrefBase::getRect(const rectT<double>& defaultValue) {
  const QString defaultString = stringFromRect(defaultValue);
  QVariant v = value();
  if (!v.isValid()) {
    setValue(defaultString);
    v = defaultString;
  }
  if (isStringValue(v)) return rectFromString(v.toString());
  const int id = v.metaType().id();
  if (id == QMetaType::QRectF || id == QMetaType::QRect) {
    const QRectF r = v.toRectF();
    return rectT<double>(r.x(), r.y(), r.width(), r.height());
  }
  return rectT<double>();
}

vec2<double> PrefBase::getPoint(const vec2<double>& defaultValue) {
  const QString defaultString = stringFromPoint(defaultValue);
  QVariant v = value();
  if (!v.isValid()) {
    setValue(defaultString);
    v = defaultString;
  }
  if (isStringValue(v)) return pointFromString(v.toString());
  const int id = v.metaType().id();
  if (id == QMetaType::QPointF || id == QMetaType::QPoint) {
    const QPointF p = v.toPointF();
    return vec2<double>(p.x(), p.y());
  }
  return vec2<double>();
}

void PrefBase::setValue(const QVariant& value) {
  KeyValueObject* r = root();
  const QString path = keyPath();
  if (qvIsMainThread()) {
    r->setValueForKeyPath(value, path);
    return;
  }
  // The accessor may be gone before the block runs: the block keeps its own copies.
  qvRunOnMainOrPost([r, path, value] { r->setValueForKeyPath(value, path); });
}

// ---- the three accessors ------------------------------------------------------------------------

Pref::~Pref() = default;
KeyValueObject* Pref::root() const { return &ApplicationObject::shared(); }
QString Pref::keyPrefix() const { return QStringLiteral("self.delegate.pref."); }

Global::~Global() = default;
KeyValueObject* Global::root() const { return &ApplicationObject::shared(); }
QString Global::keyPrefix() const { return QStringLiteral("self.delegate.volatileGlobal."); }

UserDefault::~UserDefault() = default;
KeyValueObject* UserDefault::root() const { return &UserDefaultsController::shared(); }
QString UserDefault::keyPrefix() const { return QStringLiteral("values."); }
