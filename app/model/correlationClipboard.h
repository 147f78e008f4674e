#pragma once
// Correlation curves pasted as text: header lines (lines holding any character other than
// digits, ",", "." and white space) may name the curve by their leading letters and digits;
// the numbers that follow are pairs of lag (ms) and value. A comma between numbers ends them.

#include <QString>

#include <vector>

struct CorrelationClipboard {
    QString name;                  // "from clipboard" when no header line gave one
    std::vector<double> lags;      // cut to the number of values
    std::vector<double> values;
    double peak = 0;               // the largest value (0 without values)
};

CorrelationClipboard parseCorrelationClipboard(const QString& text);
