// What the plot exports need of the Igor Pro bridge: the wave descriptor, the
// wave loader, the command sender and the display/append command texts. The
// exports talk to one IgorLink; the standard link sends commands and waves
// through the program's Igor bridge, which hands them over as Igor Text
// (scripting/igorText.h). Tests install a link of their own to read the texts.
#pragma once

#include "plot/graphPrimitives.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace graph {

// Igor number type codes.
enum : int { kIgorFloat32 = 2, kIgorFloat64 = 4, kIgorInt8 = 8, kIgorInt32 = 32 };

// Descriptor of one Igor Pro wave.
struct IgorWave {
    QString name;
    int type = kIgorFloat32;
    int64_t points = 0;
    QString dataUnits; // at most 3 characters
    QString xUnits;    // at most 3 characters
    double xDelta = 1.0, xOffset = 0.0;
    bool fullScaleValid = false;
    double fullScaleTop = 0.0, fullScaleBottom = 1.0;
};

// Fills the descriptor (keeping the first three characters of each unit);
// 0, or 266 with "Data points must be less than 20000000 for Igor" stored
// and the descriptor unchanged for 20,000,000 points or more.
int64_t igorWaveSet(IgorWave& w, const QString* name, int type, int64_t points, const QString& dataUnits,
                    const QString& xUnits, double xDelta, double xOffset, bool fullScaleValid, double top,
                    double bottom);

// A trace colour in 16-bit components.
struct IgorRgb {
    unsigned r = 0, g = 0, b = 0;
};
IgorRgb igorRgb(const Color& c);

// "; ModifyGraph" with " rgb<trace>=(r,g,b)", "lsize<trace>=%f" and the
// extra style, each part after a "," when something precedes it; "" when
// none of the three is given.
QString igorTraceStyleText(const QString& traceName, const IgorRgb* color, double lineSize, const QString& extra);

// The "Display" command. Null or empty arguments are left out; a negative
// line size adds none.
QString igorDisplayText(const QString& yWave, const QString* xWave, const QString* windowName, const QString* title,
                        const double* windowRect, const IgorRgb* color, const QString& style,
                        const QString& yAxisName, bool yAxisLow, const QString& xAxisName, bool xAxisLow,
                        double lineSize);
// The "AppendToGraph" command.
QString igorAppendToGraphText(const QString& yWave, const QString* xWave, const QString* windowName, bool yAxisLow,
                              const QString& yAxisName, const IgorRgb* color, const QString& style, bool xAxisLow,
                              const QString& xAxisName, double lineSize);

class IgorLink {
public:
    virtual ~IgorLink();
    // Sends one command; the bridge's status.
    virtual int64_t doScript(const QString& command);
    // Loads one wave with its data; 0 when loaded.
    virtual int64_t loadWave(const IgorWave& w, const void* data, bool overwrite);
    // Brings Igor Pro to the front.
    virtual void activate();
    // The clock for data-folder names.
    virtual QDateTime now() const;

    // loadWave, then "Redimension /B/U name" (by element size) for unsigned waves.
    int64_t loadUnsignedWave(const IgorWave& w, const void* data, bool overwrite, int elementSize);
    int64_t display(const QString& yWave, const QString* xWave, const IgorRgb* color, const QString& style,
                    const QString& yAxisName, bool yAxisLow, const QString& xAxisName, bool xAxisLow,
                    double lineSize);
    int64_t appendToGraph(const QString& yWave, const QString* xWave, bool yAxisLow, const QString& yAxisName,
                          const IgorRgb* color, const QString& style, bool xAxisLow, const QString& xAxisName,
                          double lineSize);
    // Makes the data folder "f<yymmdd>_<hhmmss><tenths>[_name]" under root:
    // and makes it current; the folder name and its path are written back
    // when asked for. The status of the command.
    int64_t timeStampedFolder(const QString& name, QString* folderOut, QString* pathOut);
};

// The link the exports use; setIgorLink(nullptr) restores the standard one.
IgorLink& igorLink();
void setIgorLink(IgorLink* link);

} // namespace graph
