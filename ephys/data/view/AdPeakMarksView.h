#pragma once
// Painting the marks of a peak measure over its channel (AdPeak::Peak::draw): bands filled in
// the measure's colour at alpha 0.3 or with an 8 x 8 one-bit pattern in that colour, lines
// 1.5 points wide, fits in the fit colour, event markers filled.

#include "ephys/data/AdPeakMarks.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>

class QPainter;

// The A/D window's mark pattern: rows 0x88, 0x22, ... (most significant bit leftmost).
constexpr std::array<uint8_t, 8> kAdMarkPattern = {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};

struct AdPeakMarkStyle {
  std::optional<std::array<uint8_t, 8>> searchPattern;
  std::optional<std::array<uint8_t, 8>> basePattern;
  QColor fitColor = Qt::black;  // an override, the text colour on screen, black when printing
};

// A measure colour entry as a colour of the painter (black without an entry).
QColor adPeakColor(const RGB16* color, double alpha);

void drawPeakMarks(QPainter* painter, AdPeak::Peak& measure, const rectT<double>& frame, const AdPeakMarkStyle& style,
                   bool drawWindows, bool drawResults, bool reevaluate);
