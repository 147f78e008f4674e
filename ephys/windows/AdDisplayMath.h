#pragma once
// The arithmetic of the A/D window's display controls, kept apart from the widgets so that it
// is tested without a display: rounding of shown values, the 1-2-5 gain steps, offset steps,
// the gain slider's logarithmic scale, the mouse's pan and zoom of the time range, and the
// readouts under the mouse.

#include <QRectF>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace addisp {

// v rounded to three significant digits, half up on the fourth (by magnitude; the sign is
// kept); 0 stays 0. 12.34 -> 12.3, 0.004567 -> 0.00457, 1234.5 -> 1230.
double roundSignificant3(double v);

// |v| rounded to one significant digit, half up: d x 10^e with d in 1..9. False for 0 or a
// value that is not finite.
bool roundSignificant1(double v, int* digit, int* exponent);

// Decimals for a time span: 3 when |span| <= 1e-15, else max(0, trunc(3 - log10|span|)).
int spanDecimals(double span);

// "%.6g" of a shown limit or data extreme already in physical units, rounded to three
// significant digits.
QString limitText(double physical);

// The value per division of a channel (gain x scale / 10, three digits): "%.1f/div" above 10,
// else "%.3f/div".
QString valuePerDivText(double gain, double scale);

// The time-per-division field: span x 100 (ms/div) below 10 s, else span x 0.1 (s/div), as a
// single-precision value; "%.4f" below 0.1, else "%.2f". `msec` tells which unit was taken.
QString timePerDivText(double span, bool* msec = nullptr);
// The unit caption: "msec/div" below 10 s, else "sec/div".
QString timePerDivUnit(double span);
// A display start or stop in seconds: 4 decimals below 0.1, else 3.
QString displayTimeText(double seconds);

// The gain slider's position (0 .. 100, 100 = the narrowest range) for a gain and a scale:
// 100 - P, P the place of log10(gain x s) between log10(s) and log10(65535 x s) in percent;
// P = 100 when that interval is empty (a scale of 0).
double gainSliderValue(double gain, double scale);

// v truncated toward zero, except that a value within a rounding error (a billionth) of a
// whole number is that number: quotients of typed decimals by a channel's scale are meant as
// exact (0.57 / 0.01 is 57 counts, not 56).
double wholeCountsOf(double v);

// A gain (counts) as a value truncated to whole counts (wholeCountsOf) and clamped to 1..65535.
int32_t clampGain(double g);

// The gain for a typed value per division: value x 10 / scale in whole counts, 1..65535.
int32_t gainFromPerDivision(double valuePerDiv, double scale);

// The raw count of a typed physical value: value / scale + scale0 in whole counts, kept
// within -32768..32767.
int16_t countOfValue(double value, double scale, double scale0);

// One or four steps of the 1-2-5 sequence applied to the full range gain x scale. Codes 20
// (one down), 21 (one up), 22 (four down), 23 (four up). The new gain is clamped to 1..65535;
// 0 for an unknown code or a range that cannot be stepped (zero, not finite).
int32_t steppedGain(int32_t gain, double scale, int code);

// The gain for a slider percentage: 10^(log10(s) + (log10(65535 s) - log10(s)) x percent/100)
// snapped to 1, 2 or 5 of its decade, divided by s, truncated and clamped to 1..65535.
int32_t gainFromPercent(double scale, double percent);

// The offset that keeps the centre of the display when the gain changes.
int32_t centredOffset(int32_t oldGain, int32_t oldOffset, int32_t newGain);

// One or five divisions down (codes 20, 22) or up (21, 23) from the offset, on a grid of whole
// divisions (gain x scale / 10 rounded to one digit, in counts, at least 1). The offset itself
// for other codes.
int64_t steppedOffset(int32_t gain, int32_t offset, double scale, int code);

// The new displayed range after a pan-and-zoom drag on the sweep view: the time under the
// press stays under the mouse; dragging up by 20 pt narrows the span by one part (the
// narrowing slows above 0.8 and stops at 0.95, the span at least 5 %), dragging down widens it.
// start, stop: the range at the press; pressX, pressY: the press; x, y: the mouse now; left,
// width: the view's horizontal extent. The caller clamps the result to the record.
std::pair<double, double> panZoomRange(double start, double stop, double pressX, double pressY, double x, double y,
                                       double left, double width);

// The gain of a vertical drag over a display panel: 20 pt down halves it, 20 pt up doubles it;
// clamped to 1..65535.
int32_t dragGain(int32_t gain0, double dy);

// The value under the mouse of a channel showing lo..hi (physical units) between the bottom
// and a height; L alone for a height of 0.
double readoutValue(double low, double high, double bottom, double height, double mouseY);

// The offset after a wheel of `delta` over a panel of height h, for the raw display range
// lo..hi: offset + 4 delta / h x (max(hi - lo, 0) + 1), truncated (saturated).
int32_t wheelOffset(int32_t offset, double delta, double height, int32_t low, int32_t high);

// The bar of another recording's time span t0..t1 (absolute seconds) over the displayed interval
// start..stop of a view `width` wide from `left`: its x and length, or false when the span ends
// before the interval or starts after it (a span touching either end is drawn). A displayed
// interval of no length gives a bar of length 0 at the left edge.
bool timeBar(double t0, double t1, double start, double stop, double left, double width, double* x, double* length);

// The places of labels drawn at the wanted rectangles, in order, so that none covers another:
// a label that would cover one placed before moves down below it, or, when that runs past the
// area's bottom, up above it, or, when neither fits, to its right. A label covering nothing
// stays where it is wanted.
std::vector<QRectF> spreadLabels(const std::vector<QRectF>& wanted, const QRectF& area);

} // namespace addisp
