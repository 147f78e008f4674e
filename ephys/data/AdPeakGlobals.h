#pragma once
// The settings of the A/D peak measures that are shared by every A/D record of a run: the
// colours of the four measures' peak and baseline marks, the Igor export settings of peak plots
// and the peak plot window's frame. The preference file keeps them as one 428-byte record in the
// machine's byte order:
//   0   24  peak colours, 4 x (r, g, b) uint16
//   24  24  base colours, 4 x (r, g, b) uint16
//   48  292 the Igor peak-plot settings block, kept as stored
//   340 8   the frame as a Rect of four int16: top, left, bottom, right (integer parts)
//   348 80  zero

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

struct RGB16 {
  uint16_t red = 0, green = 0, blue = 0;
};

class AdPeakGlobals {
 public:
  static constexpr int kRecordSize = 428;
  static constexpr int kIgorBlockSize = 292;

  RGB16 peakColor[4];
  RGB16 baseColor[4];
  uint8_t igorPeakPlotSettings[kIgorBlockSize] = {};  // starts with the export's defaults
  // A frame whose change hooks call what its user (the peak plot window) installs.
  class FrameRect : public rectT<double> {
   public:
    std::function<void()> onChanged, onChangeEnded;
    using rectT<double>::operator=;
    void changed() override {
      if (onChanged) onChanged();
    }
    void changeEnded() override {
      if (onChangeEnded) onChangeEnded();
    }
  };
  FrameRect peakPlotFrame;  // origin and size; its change hooks run when it is loaded

  AdPeakGlobals();
  // The defaults of the colour tables.
  void resetColors();
};

// The run's one set.
AdPeakGlobals& adPeakGlobals();

// Copies the settings into the 428-byte record. 0.
statusT saveGlobalSettings(uint8_t* record, const AdPeakGlobals& g = adPeakGlobals());
// Takes the settings from the 428-byte record; the frame becomes origin = the smaller
// coordinates and size = the absolute differences, then its two change hooks run. 0.
statusT loadGlobalSettings(const uint8_t* record, AdPeakGlobals& g = adPeakGlobals());
