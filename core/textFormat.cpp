#include "core/textFormat.h"

#include <cstring>

#include <functional>
#include <vector>

namespace {

QString nonNull(const QString& s) { return s.isNull() ? QString("") : s; }

bool isStringItem(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }
bool isListItem(const QVariant& v) {
  const int id = v.metaType().id();
  return id == QMetaType::QStringList || id == QMetaType::QVariantList;
}
QVariantList listElements(const QVariant& v) {
  if (v.metaType().id() == QMetaType::QStringList) {
    QVariantList out;
    for (const QString& s : v.toStringList()) out.append(s);
    return out;
  }
  return v.toList();
}

// True when the item (a string, or a list at any depth) holds a string that passes the test.
bool anyMatch(const QVariant& item, const std::function<bool(const QString&)>& test) {
  if (isStringItem(item)) return test(item.toString());
  if (isListItem(item)) {
    for (const QVariant& e : listElements(item))
      if (anyMatch(e, test)) return true;
  }
  return false;
}

int64_t searchList(const QString& string, const QVariant& list, const std::function<bool(const QString&)>& test) {
  if (string.isNull() || !list.isValid()) return 0;
  if (isStringItem(list)) return test(list.toString()) ? 1 : 0;
  if (!isListItem(list)) return 0;
  int64_t position = 0;
  for (const QVariant& e : listElements(list)) {
    ++position;  // a nested list counts as one element
    if (anyMatch(e, test)) return position;
  }
  return 0;
}

}  // namespace

QString stringByAppendingText(const QString& base, const QString& text) {
  if (text.isEmpty()) return nonNull(base);
  return nonNull(base) + text;
}

QString appendTextToString(QString* var, const QString& text) {
  if (!var) return nonNull(text);
  *var = stringByAppendingText(*var, text);
  return *var;
}

QString appendStringsNS(const QString& base, const QVariant& item) {
  if (isStringItem(item)) {
    const QString s = item.toString();
    if (s.isEmpty()) return nonNull(base);
    return nonNull(base) + s;
  }
  if (isListItem(item)) {
    QString result = nonNull(base);
    for (const QVariant& e : listElements(item)) result = appendStringsNS(result, e);
    return result;
  }
  return nonNull(base);
}

QString& appendStringsToMutableNS(QString& target, const QVariant& item, const QString& separator) {
  if (isStringItem(item)) {
    const QString s = item.toString();
    if (s.isEmpty()) return target;
    if (target.isNull()) target = QString("");
    // The separator goes between pieces, never before the first one.
    if (!separator.isEmpty() && !target.isEmpty()) target += separator;
    target += s;
  } else if (isListItem(item)) {
    for (const QVariant& e : listElements(item)) appendStringsToMutableNS(target, e, separator);
  }
  return target;
}

QUrl urlAppendingPathText(const QUrl& url, const QString& component) {
  if (component.isEmpty()) return url;
  QUrl out = url;
  QString path = out.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  path += component;
  out.setPath(path);
  return out;
}

// ---- attributed text ----------------------------------------------------------------------------

QVariantMap TextFont::toVariant() const {
  return QVariantMap{{"family", family}, {"pointSize", pointSize}, {"weight", weight}, {"traits", traits}};
}

std::optional<TextFont> TextFont::fromVariant(const QVariant& v) {
  if (v.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap m = v.toMap();
  if (!m.contains("family")) return std::nullopt;
  TextFont f;
  f.family = m.value("family").toString();
  f.pointSize = m.value("pointSize", 12.0).toDouble();
  f.weight = m.value("weight", 0).toInt();
  f.traits = m.value("traits", 0).toInt();
  return f;
}

QVariantMap TextColor::toVariant() const {
  return QVariantMap{{"red", red}, {"green", green}, {"blue", blue}, {"alpha", alpha}};
}

std::optional<TextColor> TextColor::fromVariant(const QVariant& v) {
  if (v.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap m = v.toMap();
  if (!m.contains("red")) return std::nullopt;
  TextColor c;
  c.red = m.value("red").toDouble();
  c.green = m.value("green").toDouble();
  c.blue = m.value("blue").toDouble();
  c.alpha = m.value("alpha", 1.0).toDouble();
  return c;
}

AttributedString::AttributedString(const QString& text, const QVariantMap& attributes) {
  if (!text.isEmpty()) runs_.append(Run{text, attributes});
}

QString AttributedString::string() const {
  QString s("");
  for (const Run& r : runs_) s += r.text;
  return s;
}

qsizetype AttributedString::length() const {
  qsizetype n = 0;
  for (const Run& r : runs_) n += r.text.size();
  return n;
}

QVariantMap AttributedString::attributesAtIndex(qsizetype i) const {
  if (i < 0) return QVariantMap();
  for (const Run& r : runs_) {
    if (i < r.text.size()) return r.attributes;
    i -= r.text.size();
  }
  return QVariantMap();
}

void AttributedString::append(const QString& text, const QVariantMap& attributes) {
  if (text.isEmpty()) return;
  if (!runs_.isEmpty() && runs_.last().attributes == attributes) runs_.last().text += text;
  else runs_.append(Run{text, attributes});
}

void AttributedString::append(const AttributedString& other) {
  const QList<Run> runs = other.runs_;  // `other` may be this very string
  for (const Run& r : runs) append(r.text, r.attributes);
}

QVariantMap defaultTextAttributes() { return QVariantMap{{kFontAttributeName, TextFont().toVariant()}}; }

QVariantMap makeTextAttributes(const TextFont* font, const TextColor* color) {
  QVariantMap m;
  m.insert(kFontAttributeName, (font ? *font : TextFont()).toVariant());
  if (color) m.insert(kForegroundColorAttributeName, color->toVariant());
  return m;
}

AttributedString& makeAttributedText(AttributedString& target, const AttributedString& item) {
  if (item.length() > 0) target.append(item);
  return target;
}

AttributedString& makeAttributedText(AttributedString& target, const QString& item) {
  if (item.isEmpty()) return target;
  QVariantMap attributes;
  if (target.length() > 0) attributes = target.attributesAtIndex(target.length() - 1);
  if (attributes.isEmpty()) attributes = defaultTextAttributes();
  target.append(item, attributes);
  return target;
}

AttributedString& makeAttributedText(AttributedString& target, const QVariant& item) {
  if (item.metaType() == QMetaType::fromType<AttributedString>()) return makeAttributedText(target, item.value<AttributedString>());
  if (isStringItem(item)) return makeAttributedText(target, item.toString());
  if (isListItem(item)) {
    for (const QVariant& e : listElements(item)) makeAttributedText(target, e);
  }
  return target;
}

// ---- searching ----------------------------------------------------------------------------------

int64_t indexOfStringNS(const QString& string, const QVariant& list) {
  return searchList(string, list, [&](const QString& s) { return s == string; });
}

int64_t containsStringCaseInsensitive(const QString& string, const QVariant& list) {
  return searchList(string, list, [&](const QString& s) { return s.compare(string, Qt::CaseInsensitive) == 0; });
}

int64_t stringContainsAny(const QString& string, const QVariant& list) {
  // An empty fragment is found nowhere, as the platform's substring search answers.
  return searchList(string, list, [&](const QString& s) { return !s.isEmpty() && string.contains(s); });
}

// ---- identifiers --------------------------------------------------------------------------------

QString makeIdentifierNS(const QString& text) {
  QString result("");
  if (text.isEmpty()) return result;
  static const QString separators = QStringLiteral(" !#%&'()*,-./:;?@[\\]{}.;:\"");
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    while (i < n && separators.contains(text.at(i))) ++i;
    const qsizetype start = i;
    while (i < n && !separators.contains(text.at(i))) ++i;
    if (i > start) result += sprintfNS("%@_", text.mid(start, i - start));
  }
  // Neither R nor Igor Pro takes a name that starts with a digit or an underscore. The first kept
  // character decides, not the text's: "#2 cell" drops its "#" and would start with "2".
  if (!result.isEmpty() && (result.at(0).isDigit() || result.at(0) == QLatin1Char('_')))
    result.prepend(QLatin1Char('a'));
  return result;
}

size_t utf8PrefixBytes(const char* text, size_t maxBytes)
{
    if (!text)
        return 0;
    size_t n = strnlen(text, maxBytes);
    // A cut before a continuation byte would leave the start of a character behind.
    if (n == maxBytes && text[n] != 0)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    return n;
}

QString formatThousands(int64_t v)
{
    if (v == 0)
        return QStringLiteral("0");
    const bool negative = v < 0;
    // The magnitude as unsigned, so the most negative number does not overflow.
    uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    std::vector<unsigned> groups;
    while (m > 0) {
        groups.push_back(unsigned(m % 1000));
        m /= 1000;
    }
    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(groups.back());
    for (size_t i = groups.size() - 1; i-- > 0;)
        text += QString::asprintf(",%03u", groups[i]);
    return text;
}
