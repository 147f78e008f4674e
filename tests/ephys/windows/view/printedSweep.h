#pragma once
// The sweep view drawn as a printer draws it, for the tests of printed A/D sweeps.

#include <QImage>

class AdGraphView;

namespace adprint {

// Renders the view for a printer into an image of the view's size (grey where nothing is drawn).
QImage printedImage(AdGraphView* view);

} // namespace adprint
