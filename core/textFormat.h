#pragma once
// Text building over the platform's strings: printf-style formatting in one call, joining strings
// and nested lists of strings, attributed text with a default font, searching strings in (nested)
// lists, and turning free text into an identifier.
//
// No function here returns a null string: a missing result is the empty string. A null string
// passed in counts as empty. Text from outside the program (file contents, replies of other
// applications, user input) is passed as an argument ("%@"), never as the format.

#include "core/sprintfNS.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// ---- Formatting ---------------------------------------------------------------------------------
// sprintfNS (sprintfNS.h) is the program's common formatter.

// A new (mutable) string holding the formatted text.
template <class... A>
QString mutableStringWithFormat(const char* format, const A&... args) {
  return sprintfNS(format, args...);
}

// base + the formatted text; a null base counts as empty. Never null.
QString stringByAppendingText(const QString& base, const QString& text);
template <class... A>
QString stringByAppendingFormatNS(const QString& base, const char* format, const A&... args) {
  return stringByAppendingText(base, sprintfNS(format, args...));
}

// Appends the formatted text to the string held in *var, stores the result back and returns it.
QString appendTextToString(QString* var, const QString& text);
template <class... A>
QString appendFormatToString(QString* var, const char* format, const A&... args) {
  return appendTextToString(var, sprintfNS(format, args...));
}

// 1234567 → "1,234,567"; −1000 → "-1,000".
QString formatThousands(int64_t v);

// How many of the first `maxBytes` bytes of the UTF-8 text (at its NUL at most) can be kept
// without cutting a character in two: a fixed-size text field is filled with that many.
size_t utf8PrefixBytes(const char* text, size_t maxBytes);

// ---- Joining ------------------------------------------------------------------------------------

// base + item. The item is a string, or a list (QStringList / QVariantList, nested lists walked
// depth-first) whose strings are appended in order; anything else appends nothing.
QString appendStringsNS(const QString& base, const QVariant& item);
inline QString appendStringsNS(const QString& base, const QString& item) { return appendStringsNS(base, QVariant(item)); }
inline QString appendStringsNS(const QString& base, const QStringList& items) { return appendStringsNS(base, QVariant(items)); }
inline QString appendStringsNS(const QString& base, const char* item) { return appendStringsNS(base, QVariant(QString::fromUtf8(item))); }

// Appends item to `target`; for a non-empty string, separator + item when both the separator and
// the target are non-empty, else the item alone. Lists are walked in order, depth-first, with the
// same separator. Returns the target.
QString& appendStringsToMutableNS(QString& target, const QVariant& item, const QString& separator = QString());
inline QString& appendStringsToMutableNS(QString& target, const QString& item, const QString& separator = QString()) {
  return appendStringsToMutableNS(target, QVariant(item), separator);
}
inline QString& appendStringsToMutableNS(QString& target, const QStringList& items, const QString& separator = QString()) {
  return appendStringsToMutableNS(target, QVariant(items), separator);
}
inline QString& appendStringsToMutableNS(QString& target, const char* item, const QString& separator = QString()) {
  return appendStringsToMutableNS(target, QVariant(QString::fromUtf8(item)), separator);
}

// Appends the formatted text to a mutable string and returns it.
template <class... A>
QString& appendFormatNS(QString& target, const char* format, const A&... args) {
  return appendStringsToMutableNS(target, sprintfNS(format, args...), QString());
}

// The URL with the formatted text appended as a path component; unchanged when the text is empty.
QUrl urlAppendingPathText(const QUrl& url, const QString& component);
template <class... A>
QUrl urlAppendingFormat(const QUrl& url, const char* format, const A&... args) {
  return urlAppendingPathText(url, sprintfNS(format, args...));
}

// ---- Attributed text ----------------------------------------------------------------------------
// Attributes are a dictionary, as on the platform: kFontAttributeName holds a font description
// (TextFont::toVariant), kForegroundColorAttributeName a colour (TextColor::toVariant). The window
// layer turns them into its own character formats.

inline constexpr const char* kFontAttributeName = "NSFont";
inline constexpr const char* kForegroundColorAttributeName = "NSColor";

struct TextFont {
  QString family = QStringLiteral("Helvetica");
  double pointSize = 12.0;
  int weight = 0;    // the font manager's weight; 0 for the default
  int traits = 0;    // bit mask of traits (bold, italic ...); 0 none
  QVariantMap toVariant() const;
  static std::optional<TextFont> fromVariant(const QVariant& v);
  bool operator==(const TextFont&) const = default;
};

struct TextColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  QVariantMap toVariant() const;
  static std::optional<TextColor> fromVariant(const QVariant& v);
  bool operator==(const TextColor&) const = default;
};

// A text whose stretches carry attribute dictionaries.
class AttributedString {
 public:
  struct Run {
    QString text;
    QVariantMap attributes;
    bool operator==(const Run&) const = default;
  };

  AttributedString() = default;
  explicit AttributedString(const QString& text, const QVariantMap& attributes = QVariantMap());

  QString string() const;
  qsizetype length() const;
  // The attributes of the character at index i (empty outside the text).
  QVariantMap attributesAtIndex(qsizetype i) const;
  // Appends another attributed text; neighbouring stretches of equal attributes merge.
  void append(const AttributedString& other);
  void append(const QString& text, const QVariantMap& attributes);
  const QList<Run>& runs() const { return runs_; }
  bool operator==(const AttributedString&) const = default;

 private:
  QList<Run> runs_;
};
Q_DECLARE_METATYPE(AttributedString)

// The default attributes: Helvetica, no traits, weight 0, 12 points, as the only entry.
QVariantMap defaultTextAttributes();

// An attribute dictionary: the font (the default font when none is given) and, when given, the
// foreground colour.
QVariantMap makeTextAttributes(const TextFont* font, const TextColor* color);

// Appends the item to the target and returns the target. An attributed string is appended as it
// is; a plain string takes the attributes of the target's last character (the default attributes
// when the target is empty or that character has none); a list appends its elements in order.
AttributedString& makeAttributedText(AttributedString& target, const QVariant& item);
AttributedString& makeAttributedText(AttributedString& target, const AttributedString& item);
AttributedString& makeAttributedText(AttributedString& target, const QString& item);
inline AttributedString& makeAttributedText(AttributedString& target, const char* item) {
  return makeAttributedText(target, QString::fromUtf8(item));
}

template <class... A>
AttributedString& appendAttributedFormat(AttributedString& target, const char* format, const A&... args) {
  return makeAttributedText(target, sprintfNS(format, args...));
}

// ---- Searching in lists -------------------------------------------------------------------------
// The list is a string or a list (QStringList / QVariantList) that may hold strings and further
// lists. For a string list: 1 on a match, else 0. For a list: the 1-based position within it of
// the first element that matches (a nested list matches when anything inside it does), else 0.
// A null string or an invalid list gives 0.

// Exact equality.
int64_t indexOfStringNS(const QString& string, const QVariant& list);
// Equality ignoring case.
int64_t containsStringCaseInsensitive(const QString& string, const QVariant& list);
// The list string occurs within the string.
int64_t stringContainsAny(const QString& string, const QVariant& list);

// ---- Identifiers --------------------------------------------------------------------------------

// Free text (a file name, a column title) as a name other programs accept as an identifier: every
// run of characters between separators followed by "_", with "a" in front when the result would
// begin with a digit or an underscore.
QString makeIdentifierNS(const QString& text);
