#pragma once
// The correlation curves that belong to a sequence's sparse-image plot, sent to Igor Pro by the
// sequence's layout export: one wave per curve G(tau) against a wave of the lag times, all in one
// graph with a logarithmic lag axis, placed on the page layout when the export makes one.

#include "core/qvStatus.h"

#include <QString>

#include <vector>

struct IgorLayoutPlace;

namespace qv {
class Correlation;
}

// The waves and the graph commands of the curves (every unit of every point that holds values,
// point by point): "<name>_tau" holds the lag times in ms, "<name>_<k>" curve k from 0. A curve
// whose lags differ from the first curve's gets its own lag wave "<name>_<k>t". Names are cut so
// that the suffix stays within Igor Pro's 31 characters.
struct CorrelationIgorCurve {
  QString wave, lagWave;
  const std::vector<double>* g = nullptr;
  const std::vector<double>* tau = nullptr;
  bool ownLags = false;
  unsigned red = 0, green = 0, blue = 0;
};
std::vector<CorrelationIgorCurve> correlationIgorCurves(const qv::Correlation& correlation, const QString& name);
// The commands that draw the curves in the graph `graphName`, in sending order; the lag axis in
// ms, or in frames (`lagsInFrames`: the image's frames have no times and are counted).
std::vector<QString> correlationIgorGraphCommands(const std::vector<CorrelationIgorCurve>& curves,
                                                  const QString& graphName, bool lagsInFrames = false);

// Sends the waves, then the graph commands, and with `makeLayout` appends the graph to the
// layout at `place`. 266 with "Igor Pro is not found in this computer." stored when Igor Pro is
// missing; 256 when the correlation holds no curve (nothing is sent); else the first
// failure of Igor Pro (what was sent before stays there).
// With `lagsInFrames` the lag waves have no unit (Igor's unit field is too short for "frame")
// and the axis says frames.
statusT exportCorrelationOverlayToIgor(const qv::Correlation& correlation, const QString& name,
                                       const QString& graphName, bool makeLayout, const IgorLayoutPlace& place,
                                       bool lagsInFrames = false);
