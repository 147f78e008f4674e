#pragma once
// Scan geometry and scanner lines of the acousto-optic scan controller.
//
// The controller dialog (AODcontrollerT, one instance gAODcontroller for the whole run) shows the
// band centre (control 1600), the pixel size (control 1332) and the scan mode (matrix 1402). From
// them these routines work out the pixel count of a line and, per axis, the first pixel, the
// pixel span and the range of output codes; two more drive the digital lines of the Speedy
// interface. None keeps state of its own; a missing control reads as 0.

#include <cstdint>

class QWidget;
class windowT;

// The scan record of one axis.
struct aodAxisScan {
    int32_t firstPixel = 0; // pixel at which the axis starts
    int32_t pixelSpan = 0;  // number of pixels, negative for a reversed axis
    int32_t firstCode = 0;  // output code of the first pixel
    int32_t codeSpan = 0;   // last code minus first code
    int32_t upperCode = 0;  // output code of the upper band limit
    int32_t lowerCode = 0;  // output code of the lower band limit
    QWidget* offsetControl = nullptr; // field whose value is the axis offset; not owned
};

// Output code of a value: v × 32768 truncated to a signed 32-bit integer, then divided by 500
// in integer arithmetic.
int32_t aodOutputCode(double v);

// ---- band of the controller (values of control 1600) ----
// (v − 850) × −10 / 100 + 96 for the control value v (0 when the control is missing).
double aodBandCentre();
double aodBandLower();
double aodBandUpper();
// The same from a given control value.
double aodBandCentreFor(double controlValue);
double aodBandLowerFor(double centre);
double aodBandUpperFor(double centre);

// Whether the matrix with tag 1402 of the window selects the cell with tag 1.
bool aodModeOneSelected(windowT* w);

// Pixels of a line: (upper − lower) / (v + k), truncated, with v the value of control 1332 and k
// depending on mode 1. A zero divisor gives 0.
int32_t aodPixelCount();
int32_t aodPixelCountFor(double lower, double upper, double pixelValue, bool modeOne);

// Fills the first six fields of the record (offset read from its offsetControl).
void aodFillAxisScan(aodAxisScan& record, bool reversed);
// The same from given values.
void aodFillAxisScanFrom(aodAxisScan& record, bool reversed, int32_t pixelCount, double lower,
                         double upper, double offset);

// Sets the eleven digital lines in use to 0 (line 4 last). Statuses are not looked at.
void aodClearLines();
// Writes bits 0-8 of the code to data lines 15, 14, 13, 12, 11, 10, 9, 5 and 7, with line 1
// set before and line 4 after them. Bits above 8 are ignored.
void aodWriteLineCode(uint32_t code);
