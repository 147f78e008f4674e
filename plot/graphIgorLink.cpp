#include "plot/graphIgorLink.h"
#include "core/sprintfNS.h"

#include "core/qvStatus.h"

#include "scripting/igorBridge.h"
#include "scripting/igorText.h"

#include <atomic>
#include <cmath>

namespace graph {

int64_t igorWaveSet(IgorWave& w, const QString* name, int type, int64_t points, const QString& dataUnits,
                    const QString& xUnits, double xDelta, double xOffset, bool fullScaleValid, double top,
                    double bottom)
{
    constexpr int64_t kMaxPoints = 20000000;
    if (points >= kMaxPoints)
        return errorMessage("Data points must be less than %d for Igor", int(kMaxPoints));
    w.name = name ? *name : QString();
    w.type = type;
    w.points = points;
    w.dataUnits = dataUnits.left(3);
    w.xUnits = xUnits.left(3);
    w.xDelta = xDelta;
    w.xOffset = xOffset;
    w.fullScaleValid = fullScaleValid;
    w.fullScaleTop = top;
    w.fullScaleBottom = bottom;
    return 0;
}

IgorRgb igorRgb(const Color& c)
{
    auto comp = [](double v) { return static_cast<unsigned>(static_cast<uint64_t>(v * 65535) & 0xffff); };
    return {comp(c.r), comp(c.g), comp(c.b)};
}

QString igorTraceStyleText(const QString& traceName, const IgorRgb* color, double lineSize, const QString& extra)
{
    QString parts;
    if (color)
        parts += QStringLiteral(" rgb%1=(%2)").arg(traceName, sprintfNS("%u,%u,%u", color->r, color->g, color->b));
    if (lineSize >= 0)
        parts += (parts.isEmpty() ? QStringLiteral(" ") : QStringLiteral(",")) + QStringLiteral("lsize") + traceName +
                 sprintfNS("=%f", lineSize);
    if (!extra.isEmpty())
        parts += (parts.isEmpty() ? QStringLiteral(" ") : QStringLiteral(",")) + extra;
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("; ModifyGraph") + parts;
}

QString igorDisplayText(const QString& yWave, const QString* xWave, const QString* windowName, const QString* title,
                        const double* windowRect, const IgorRgb* color, const QString& style,
                        const QString& yAxisName, bool yAxisLow, const QString& xAxisName, bool xAxisLow,
                        double lineSize)
{
    QString s = QStringLiteral("Display");
    if (!yAxisName.isEmpty())
        s += QStringLiteral("/%1=%2").arg(QChar(yAxisLow ? 'L' : 'R'), yAxisName);
    if (!xAxisName.isEmpty())
        s += QStringLiteral("/%1=%2").arg(QChar(xAxisLow ? 'B' : 'T'), xAxisName);
    if (windowRect)
        s += sprintfNS(" /W=(%f,%f,%f,%f)", windowRect[0], windowRect[1], windowRect[2], windowRect[3]);
    if (windowName && !windowName->isEmpty())
        s += QStringLiteral(" /N=") + *windowName;
    s += QStringLiteral(" ") + yWave;
    if (xWave && !xWave->isEmpty())
        s += QStringLiteral(" vs ") + *xWave;
    if (title && !title->isEmpty())
        s += QStringLiteral(" as \"") + *title + QStringLiteral("\"");
    s += igorTraceStyleText(QString(), color, lineSize, style);
    return s;
}

QString igorAppendToGraphText(const QString& yWave, const QString* xWave, const QString* windowName, bool yAxisLow,
                              const QString& yAxisName, const IgorRgb* color, const QString& style, bool xAxisLow,
                              const QString& xAxisName, double lineSize)
{
    QString s = QStringLiteral("AppendToGraph");
    if (!yAxisName.isEmpty())
        s += QStringLiteral("/%1=%2").arg(QChar(yAxisLow ? 'L' : 'R'), yAxisName);
    else if (!yAxisLow)
        s += QStringLiteral("/R");
    if (!xAxisName.isEmpty())
        s += QStringLiteral("/%1=%2").arg(QChar(xAxisLow ? 'B' : 'T'), xAxisName);
    else if (!xAxisLow)
        s += QStringLiteral("/T");
    if (windowName && !windowName->isEmpty())
        s += QStringLiteral(" /W=") + *windowName;
    s += QStringLiteral(" ") + yWave;
    if (xWave && !xWave->isEmpty())
        s += QStringLiteral(" vs ") + *xWave;
    s += igorTraceStyleText(QStringLiteral("(") + yWave + QStringLiteral(")"), color, lineSize, style);
    return s;
}

IgorLink::~IgorLink() = default;

int64_t IgorLink::doScript(const QString& command) { return igorDoScript(command, nullptr, 0); }

int64_t IgorLink::loadWave(const IgorWave& w, const void* data, bool overwrite)
{
    // Igor Pro is not on this system: the wave becomes a block of the current Igor Text hand-over.
    IgorTextWave t;
    t.name = w.name;
    t.overwrite = overwrite;
    t.setNumeric(w.type, w.points, data);
    t.dataUnits = w.dataUnits;
    t.xUnits = w.xUnits;
    t.xDelta = w.xDelta;
    t.xOffset = w.xOffset;
    t.fullScaleValid = w.fullScaleValid;
    t.fullScaleTop = w.fullScaleTop;
    t.fullScaleBottom = w.fullScaleBottom;
    return igorTextWave(std::move(t));
}

void IgorLink::activate() {}

QDateTime IgorLink::now() const { return QDateTime::currentDateTime(); }

int64_t IgorLink::loadUnsignedWave(const IgorWave& w, const void* data, bool overwrite, int elementSize)
{
    const int64_t st = loadWave(w, data, overwrite);
    if (st != 0 || w.name.isEmpty())
        return st;
    const char letter = elementSize == 1 ? 'B' : elementSize == 2 ? 'W' : 'I';
    return doScript(QStringLiteral("Redimension /%1/U %2").arg(QChar(letter), w.name));
}

int64_t IgorLink::display(const QString& yWave, const QString* xWave, const IgorRgb* color, const QString& style,
                          const QString& yAxisName, bool yAxisLow, const QString& xAxisName, bool xAxisLow,
                          double lineSize)
{
    return doScript(igorDisplayText(yWave, xWave, nullptr, nullptr, nullptr, color, style, yAxisName, yAxisLow,
                                    xAxisName, xAxisLow, lineSize));
}

int64_t IgorLink::appendToGraph(const QString& yWave, const QString* xWave, bool yAxisLow, const QString& yAxisName,
                                const IgorRgb* color, const QString& style, bool xAxisLow, const QString& xAxisName,
                                double lineSize)
{
    return doScript(igorAppendToGraphText(yWave, xWave, nullptr, yAxisLow, yAxisName, color, style, xAxisLow,
                                          xAxisName, lineSize));
}

int64_t IgorLink::timeStampedFolder(const QString& name, QString* folderOut, QString* pathOut)
{
    const QDateTime t = now();
    const int tenths = t.time().msec() / 100;
    QString folder = QStringLiteral("f") + t.toString(QStringLiteral("yyMMdd")) + QStringLiteral("_") +
                     t.toString(QStringLiteral("HHmmss")) + QString::number(tenths);
    if (!name.isEmpty())
        folder += QStringLiteral("_") + name;
    const QString path = QStringLiteral("root:") + folder;
    if (folderOut)
        *folderOut = folder;
    if (pathOut)
        *pathOut = path;
    return doScript(QStringLiteral("NewDataFolder /O %1; SetDataFolder %1").arg(path));
}

namespace {
IgorLink gStandardLink;
std::atomic<IgorLink*> gLink{nullptr};
} // namespace

IgorLink& igorLink()
{
    IgorLink* l = gLink.load();
    return l ? *l : gStandardLink;
}

void setIgorLink(IgorLink* link) { gLink.store(link); }

} // namespace graph
