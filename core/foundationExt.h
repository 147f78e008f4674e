// Small helpers over QtCore strings, lists and URLs that every part of the program uses:
// index-safe list and string operations, locale-aware number reading, a file search and
// relative paths between file URLs. A position that is not found is -1; operations whose
// names end in Safe never fail on an index out of range.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <cstdint>

// ---- lists -------------------------------------------------------------------------------

// Removes the element at `from` and inserts it at `to`, or at `to` - 1 when from < to, so the
// element lands just before the one that stood at `to` before the move (`to` equal to the
// count moves it to the end). The caller keeps from < count and to <= count.
template <typename T>
void moveObjectAtIndex(QList<T>& list, qsizetype from, qsizetype to)
{
    T keep = list.at(from);
    list.removeAt(from);
    list.insert(from < to ? to - 1 : to, keep);
}

// moveObjectAtIndex from the first index of an equal element; the element must be in the list.
template <typename T>
void moveObject(QList<T>& list, const T& object, qsizetype to)
{
    qsizetype from = list.indexOf(object);
    if (from >= 0)
        moveObjectAtIndex(list, from, to);
}

// Replaces the element when 0 <= index < count, appends when index == count, else nothing.
template <typename T>
void setObjectSafe(QList<T>& list, const T& object, int64_t index)
{
    if (index >= 0 && index < list.size())
        list[index] = object;
    else if (index == list.size())
        list.append(object);
}

// ---- strings -----------------------------------------------------------------------------

// The UTF-8 text of the string (an owned copy; "" for a null string).
QByteArray cstr(const QString& s);

// First / last location of `sub` in `s` (exact, case-sensitive); -1 when absent.
int64_t indexOf(const QString& s, const QString& sub);
int64_t lastIndexOf(const QString& s, const QString& sub);

// The substring from `index`; a null QString (the "nil" answer) when index >= length.
QString substringFromIndexSafe(const QString& s, uint64_t index);
// The first min(index, length) characters.
QString substringToIndexSafe(const QString& s, uint64_t index);
// Characters from start = min(from, length) up to end = min(max(to, start), length), end
// excluded. Negative arguments are clamped to 0 (callers never pass them).
QString substringFrom(const QString& s, int64_t from, int64_t to);

// Numbers read as a decimal number formatter of the current locale reads them: grouping
// separators and the locale's decimal separator are understood, surrounding blanks are
// ignored; text that is not wholly a number gives 0. The integer forms truncate toward zero
// and saturate at their type's range.
int intVal(const QString& s);
int64_t integerVal(const QString& s);
float floatVal(const QString& s);
double doubleVal(const QString& s);
// The int value of a number (or of a number-like value); 0 for an invalid variant.
int intVal(const QVariant& v);
// The leading number of a text, as the platform's string objects read it: leading white space,
// then a sign and digits (a fraction, an exponent), "." whatever the locale; the rest of the text
// is ignored. No number gives 0; one beyond a double's range gives infinity, one nearer to 0
// than any double gives 0.
double leadingNumber(const QString& text);

// 1-based position of the first element of `prefixes` that `s` begins with (a nested list
// matches when one of its elements does, searched depth first), 0 when none does. A single
// string prefix gives 1 or 0. An empty or null prefix never matches.
int64_t indexOfPrefixNS(const QString& s, const QVariant& prefixes);
int64_t indexOfPrefixNS(const QString& s, const QString& prefix);

// ---- URLs --------------------------------------------------------------------------------

// The URL of a file called `name` in the folder `dir` or below it (at most `subdirLevel`
// folder levels deep), or an empty URL. All entries of a folder are tried before any of its
// subfolders; at the deepest level a folder with that name is an answer too.
QUrl findFile(const QUrl& dir, const QString& name, int subdirLevel = 999);

// Whether both URLs name the same item (compared by value after normalising the path).
bool isActuallyEqual(const QUrl& a, const QUrl& b);

// Removes the item (a folder with everything in it) and its AppleDouble companion. 0 on
// success; otherwise the platform error is stored (errorMessage with the error: empty text)
// and the result is 266. A missing item is such a failure.
int64_t remove(const QUrl& url);

// The path of `to` relative to `from` (from is treated as a file: the first ".." steps out of
// its own last component). Examples: /x/y/f -> /x/y/g gives "../g"; /x/y -> /x/y/g/h "./g/h".
QString relativePathTo(const QUrl& from, const QUrl& to);

// The URL that `rel` (made by relativePathTo) names, seen from `base`.
QUrl URLByAppendingRelativePath(const QUrl& base, const QString& rel);

// The components of a URL's path: "/" first for an absolute path, empty parts dropped.
QStringList urlPathComponents(const QUrl& url);

// ---- object defaults ---------------------------------------------------------------------

// The drag operations a source allows: copy (1) for drags outside the application (context 0)
// and within it (context 1), none (0) for any other context.
constexpr uint64_t draggingSourceOperationMaskForContext(int64_t context)
{
    return (context == 0 || context == 1) ? 1u : 0u;
}
