#include "app/model/correlationClipboard.h"

#include "core/foundationExt.h"

#include <QStringView>

#include <algorithm>
#include <cmath>

namespace {
bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The digits 0-9 only: other scripts' digits are no numbers the scan below reads.
bool numericChar(QChar c)
{
    return asciiDigit(c) || c == QLatin1Char(',') || c == QLatin1Char('.') || c.isSpace();
}

// A name is a run of letters, digits and their combining marks: an accent typed as a mark (as
// text from macOS keeps it) or the vowel signs of Indic scripts would otherwise cut the name.
bool nameChar(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

bool lineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x85) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

// Where the line starting at `at` ends, its break included: text copied from a program whose
// lines end in carriage returns (or CR LF, or the Unicode separators) is split as it is shown.
qsizetype lineEndAfter(const QString& text, qsizetype at)
{
    qsizetype i = at;
    while (i < text.size() && !lineBreak(text[i]))
        ++i;
    if (i >= text.size())
        return text.size();
    if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
        return i + 2;
    return i + 1;
}
} // namespace

CorrelationClipboard parseCorrelationClipboard(const QString& text)
{
    CorrelationClipboard out;
    QString name;
    qsizetype at = 0;
    qsizetype numbersStart = -1;
    while (at < text.size()) {
        const qsizetype lineEnd = lineEndAfter(text, at);
        const QStringView line = QStringView(text).mid(at, lineEnd - at);
        const bool header = std::any_of(line.begin(), line.end(), [](QChar c) { return !numericChar(c); });
        if (!header) {
            numbersStart = at;
            break;
        }
        if (name.isEmpty()) {
            qsizetype i = 0;
            while (i < line.size() && line[i].isSpace())
                ++i;
            qsizetype j = i;
            while (j < line.size() && nameChar(line[j]))
                ++j;
            name = line.mid(i, j - i).toString();
        }
        at = lineEnd;
    }
    std::vector<double> numbers;
    if (numbersStart >= 0) {
        const QString rest = text.mid(numbersStart);
        qsizetype i = 0;
        for (;;) {
            while (i < rest.size() && rest[i].isSpace())
                ++i;
            qsizetype j = i;
            // The longest number at this place, as a scanner reads one: sign, digits, one decimal
            // point, digits, exponent; the next number starts where it ends ("1.2.3" is 1.2, .3).
            if (j < rest.size() && (rest[j] == QLatin1Char('+') || rest[j] == QLatin1Char('-')))
                ++j;
            qsizetype digits = 0;
            for (; j < rest.size() && asciiDigit(rest[j]); ++j)
                ++digits;
            if (j < rest.size() && rest[j] == QLatin1Char('.')) {
                ++j;
                for (; j < rest.size() && asciiDigit(rest[j]); ++j)
                    ++digits;
            }
            if (digits == 0)
                break;   // no number here: the scan ends
            if (j < rest.size() && (rest[j] == QLatin1Char('e') || rest[j] == QLatin1Char('E'))) {
                qsizetype k = j + 1;
                if (k < rest.size() && (rest[k] == QLatin1Char('+') || rest[k] == QLatin1Char('-')))
                    ++k;
                if (k < rest.size() && asciiDigit(rest[k])) {
                    j = k;
                    while (j < rest.size() && asciiDigit(rest[j]))
                        ++j;
                }
            }
            // "1." and ".5" are numbers too. One beyond a double's range ends the scan: an infinite
            // lag or value makes no curve to draw or fit.
            const double v = leadingNumber(rest.mid(i, j - i));
            if (!std::isfinite(v))
                break;
            numbers.push_back(v);
            i = j;
        }
    }
    for (size_t k = 0; k < numbers.size(); ++k)
        (k % 2 == 0 ? out.lags : out.values).push_back(numbers[k]);
    out.lags.resize(std::min(out.lags.size(), out.values.size()));
    // the largest value, negative when every value is; 0 only without values
    out.peak = out.values.empty() ? 0 : *std::max_element(out.values.begin(), out.values.end());
    out.name = name.isEmpty() ? QStringLiteral("from clipboard") : name;
    return out;
}
