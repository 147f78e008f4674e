#pragma once
// The print objects' canvas on a painter: page labels in the print font, the A/D grid and
// channel traces in sheet units (the painter's coordinates).

#include "ephys/windows/FrameInSheet.h"

class QPainter;

class AdPainterPrintCanvas : public PrintCanvas {
public:
    // lineWidth: of grids and traces; not positive means the default 1.0.
    AdPainterPrintCanvas(QPainter& painter, double lineWidth);

    void drawRightAlignedText(const QString& text, double fontSize, double rightX, double baselineY) override;
    void drawPanelGrid(const rectT<double>& plot) override;
    void drawChannel(AdConv& record, int channel, const rectT<double>& plot, double red, double green,
                     double blue) override;

private:
    QPainter& painter_;
    double lineWidth_;
};
