#include "fcs/correlationFitText.h"

#include "scripting/igorBridge.h"
#include "scripting/igorText.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qv {

namespace {

// The text of a layout; a non-empty `end` stands in for the layout's own end item.
AttributedString fitTextWithEnd(Correlation& c, int64_t pointIndex, int64_t unitIndex, int layout,
                                bool unicodeSymbols, bool lagsInFrames, const QString& end)
{
    struct Seps {
        const char* item;
        const char* nameValue;
        const char* end;
        const char* open;
        const char* close;
        bool heading, channel, settings;
    };
    static const Seps kLayouts[5] = {
        {", ", " ", ", ", "(", ")", false, false, false},
        {"\t", "\t", "\t", "\t", "\t", true, true, true},
        {", ", " ", "\\n", "(", ")", true, true, true},
        {", ", " ", "\n", "(", ")", false, true, true},
        {", ", " ", ", ", "(", ")", false, true, true},
    };
    const Seps& s = kLayouts[std::clamp(layout, 0, 4)];
    const QString item = QString::fromUtf8(s.item);
    AttributedString out;
    auto& points = c.pointList();
    if (s.heading)
        appendAttributedFormat(out, "%@ %d%@", c.dataName(), int(pointIndex + 1), c.pointName(pointIndex));
    if (s.channel && !points.empty() && points.front()->units.size() >= 2) {
        const QString label = unitIndex == -1 ? QStringLiteral("fccs") : sprintfNS("ch%d", int(unitIndex + 1));
        appendAttributedFormat(out, "%@%@", out.length() > 0 ? item : QString(), label);
    }
    if (pointIndex < 0 || pointIndex >= int64_t(points.size()))
        return out;
    corr::Point& point = *points[size_t(pointIndex)];
    if (unitIndex < -1 || unitIndex >= int64_t(point.units.size()))
        return out;
    corr::FcsUnit& u = unitIndex == -1 ? static_cast<corr::FcsUnit&>(point.cross) : *point.units[size_t(unitIndex)];
    if (u.needsFit())
        u.fitRange();
    if (!u.fit.fitted) {
        appendAttributedFormat(out, layout == 1 ? "%@fit error\n" : "%@fit error", out.length() > 0 ? item : QString());
        return out;
    }
    const QString nameValue = QString::fromUtf8(s.nameValue);
    if (layout != 0 && s.settings && c.isRecomputable()) {
        appendAttributedFormat(out, "%@binFactor:%@%d", out.length() > 0 ? item : QString(), nameValue,
                               int(u.fit.settings.binFactor));
        appendAttributedFormat(out, "%@bleachCorrection:%@%s", item, nameValue,
                               u.fit.settings.bleachCorrection ? "yes" : "no");
    }
    u.appendFitTextWithUnits(out, layout == 0 ? 0 : 1, item, nameValue, end.isEmpty() ? QString::fromUtf8(s.end) : end,
                             QString::fromUtf8(s.open), QString::fromUtf8(s.close), unicodeSymbols, lagsInFrames);
    if (layout == 1 && unitIndex >= 0) {
        const corr::FcsUnit* first = points.front()->units.empty() ? nullptr : points.front()->units.front().get();
        const double d = first && !first->tau.empty() ? first->sampleCountOf() * first->tau.front() * 0.001 : 0;
        // Without a duration (no sample count, or a first lag of 0) there is no rate: the fields
        // stay empty, as the browser's count/s column does, rather than a made-up 0 or "inf".
        const bool timed = d > 0 && std::isfinite(d);
        const auto rate = [&](double count) {
            if (timed)
                appendAttributedFormat(out, "\t%.3g", count / d);
            else
                appendAttributedFormat(out, "\t");
        };
        rate(u.photonCount());
        const double v = c.pointValue(pointIndex, unitIndex);
        if (v >= 0)
            rate(v);
        appendAttributedFormat(out, "\n");
    }
    return out;
}

} // namespace

AttributedString correlationFitText(Correlation& c, int64_t pointIndex, int64_t unitIndex, int layout,
                                    bool unicodeSymbols, bool lagsInFrames)
{
    return fitTextWithEnd(c, pointIndex, unitIndex, layout, unicodeSymbols, lagsInFrames, QString());
}

namespace {

// A name from data as Igor Pro takes it in a command outside quotes: a plain identifier (a letter
// followed by letters, digits and underscores) as it is, anything else cleaned. Cleaning every
// name would end even "cellA" in "_" and give its waves "cellA__lapseMsec" and "cellA___1".
bool isPlainIdentifier(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        const bool letter = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
        if (!(letter || (i > 0 && ((ch >= u'0' && ch <= u'9') || ch == u'_'))))
            return false;
    }
    return true;
}

QString igorName(const QString& text) { return isPlainIdentifier(text) ? text : makeIdentifierNS(text); }

// Igor Pro's names hold at most 31 characters.
constexpr qsizetype kIgorNameChars = 31;
// The most a curve's waves add to its data wave's name: "_residual" (the others are "std" in
// front, "_fit", "_fit<k>" and "_fitG", "_fitR", "_fitX").
constexpr qsizetype kCurveWaveSuffixChars = 9;

// The name of `text` as the Igor Text file holds it, cut to `room` characters: the wave blocks
// keep only standard names (IgorWaveName: letters, digits and "_", a letter first, at most 31
// characters), and the commands must name the waves alike. Cut here, before the suffixes, so that
// every wave of a curve keeps its own suffix: cut after them, a long data name gave one name to
// the curve, its fit and its residual.
QString igorStem(const QString& text, qsizetype room)
{
    const IgorWaveName legal("%s", igorName(text).toUtf8().constData());
    return QString::fromLatin1(legal.text()).left(std::max<qsizetype>(1, room));
}

statusT sendDoubles(const QString& name, const std::vector<double>& v, const QString& xUnits,
                    const QString& dataUnits = QString())
{
    IgorTextWave w;
    w.name = name;
    w.setNumeric(4, int64_t(v.size()), v.data());
    w.xUnits = xUnits;
    w.dataUnits = dataUnits;
    return igorTextWave(std::move(w));
}

// Stands for the text box's line end while the result text is escaped: a noncharacter, which no
// name read from data holds.
constexpr char16_t kTextBoxLineEnd = 0xFFFF;

// The result text (its line ends marked) cut into the quoted bodies of the text box's commands:
// pieces of at most 300 characters of the text as Igor Pro shows it, the line end counting as its
// two characters backslash and n. Names and other text are escaped; the line ends stay the text
// box's own "\n", and neither they nor a character outside the basic plane are cut in two.
QStringList igorTextBoxPieces(const QString& marked)
{
    QStringList pieces;
    QString piece;
    qsizetype width = 0;
    for (qsizetype i = 0; i < marked.size();) {
        QString token;
        qsizetype w = 1;
        const QChar ch = marked.at(i);
        if (ch.unicode() == kTextBoxLineEnd) {
            token = QStringLiteral("\\n");
            w = 2;
            ++i;
        } else if (ch.isHighSurrogate() && i + 1 < marked.size() && marked.at(i + 1).isLowSurrogate()) {
            token = marked.mid(i, 2);
            w = 2;
            i += 2;
        } else {
            if (ch == QLatin1Char('"') || ch == QLatin1Char('\\'))
                token += QLatin1Char('\\');
            token += ch;
            ++i;
        }
        if (width + w > 300) {
            pieces.push_back(piece);
            piece.clear();
            width = 0;
        }
        piece += token;
        width += w;
    }
    if (!piece.isEmpty() || pieces.isEmpty())
        pieces.push_back(piece);
    return pieces;
}

QString rgbText(const RGBColor& c) { return sprintfNS("(%u,%u,%u)", unsigned(c.red), unsigned(c.green), unsigned(c.blue)); }

} // namespace

statusT exportCorrelationToIgor(Correlation& c, int64_t pointIndex, int64_t unitIndex, const QString& graphName,
                                int32_t& counter, bool normalize, bool appendToLayout, rectT<double>* layoutRect,
                                const std::function<void()>& layoutRectChanged, bool lagsInFrames)
{
    const QString lagUnit = lagsInFrames ? QStringLiteral("frame") : QStringLiteral("msec");
    auto& points = c.pointList();
    if (pointIndex < 0 || pointIndex >= int64_t(points.size()))
        return kErrGeneral;
    corr::Point& point = *points[size_t(pointIndex)];
    if (unitIndex < -1 || unitIndex >= int64_t(point.units.size()))
        return kErrGeneral;
    corr::FcsUnit& u = unitIndex == -1 ? static_cast<corr::FcsUnit&>(point.cross) : *point.units[size_t(unitIndex)];
    // Each name is made once and used alike by the waves and the commands.
    const QString base = igorStem(c.dataName().isEmpty() ? QStringLiteral("corr") : c.dataName(), kIgorNameChars);
    const QString lagSuffix = QStringLiteral("_lapseMsec");
    const QString lagWave = base.left(kIgorNameChars - lagSuffix.size()) + lagSuffix;
    QString suffix;
    if (points.size() > 1)
        suffix += sprintfNS("_%d", int(pointIndex));
    if (!points.front()->units.empty() && points.front()->units.size() >= 2)
        suffix += unitIndex == -1 ? QStringLiteral("_fccs") : sprintfNS("_%d", int(unitIndex + 1));
    const QString dataWave =
        igorStem(base + c.pointName(pointIndex), kIgorNameChars - kCurveWaveSuffixChars - suffix.size()) + suffix;
    // A graph is named as a wave is, and within the same 31 characters.
    const QString graph = (graphName.isEmpty() ? QStringLiteral("g") + base.left(kIgorNameChars - 1 - suffix.size())
                                               : igorStem(graphName, kIgorNameChars - suffix.size())) +
                          suffix;
    statusT st = 0;
    const corr::FcsUnit* first = points.front()->units.empty() ? nullptr : points.front()->units.front().get();
    // The lag times are milliseconds (frames for curves of an image without frame times).
    if (first)
        st = sendDoubles(lagWave, first->tau, lagUnit, lagsInFrames ? lagUnit : QStringLiteral("ms"));
    const corr::FcsUnit::DrawnCurves curves = u.drawnCurves(normalize, true);
    auto command = [&](const QString& text) {
        if (st == 0)
            st = igorTextCommand(text);
    };
    if (st == 0)
        st = sendDoubles(dataWave, curves.data, lagUnit);
    command(sprintfNS("Display /N=%@ %@ vs %@", graph, dataWave, lagWave));
    command(sprintfNS("ModifyGraph /W=%@ rgb(%@)=%@, log(bottom)=1, zero(left)=1", graph, dataWave, rgbText(u.color)));
    command(QStringLiteral("AutoPositionWindow"));
    if (st == 0 && !curves.deviations.empty()) {
        const QString sdWave = QStringLiteral("std") + dataWave;
        st = sendDoubles(sdWave, curves.deviations, QString());
        command(sprintfNS("ErrorBars/T=0 %@ Y, wave=(%@,%@)", dataWave, sdWave, sdWave));
    }
    static const RGBColor kComponents[3] = {{39321, 52428, 65535}, {32768, 65535, 32768}, {61440, 61440, 16384}};
    auto appendCurve = [&](const QString& name, const std::vector<double>& values, const RGBColor& color) {
        if (st == 0)
            st = sendDoubles(name, values, QString());
        command(sprintfNS("AppendToGraph /W=%@ %@ vs %@", graph, name, lagWave));
        command(sprintfNS("ModifyGraph /W=%@ rgb(%@)=%@", graph, name, rgbText(color)));
    };
    for (size_t k = 0; k < curves.components.size(); ++k)
        appendCurve(sprintfNS("%@_fit%d", dataWave, int(k + 1)), curves.components[k], kComponents[std::min<size_t>(k, 2)]);
    if (!curves.fit.empty()) {
        appendCurve(dataWave + QStringLiteral("_residual"), curves.residual, RGBColor{47872, 47872, 47872});
        appendCurve(dataWave + QStringLiteral("_fit"), curves.fit, RGBColor{65535, 39168, 65535});
    }
    // An FCCS unit's fit is its model's three curves, as the plot draws them: green, red, cross.
    static const char* const kFccsSuffixes[3] = {"_fitG", "_fitR", "_fitX"};
    static const RGBColor kFccsColours[3] = {{0x0C63, 0x56B7, 0x7684}, {0xF000, 0, 0}, {0x0800, 0x0800, 0xFFFF}};
    for (size_t k = 0; k < curves.fccsFits.size() && k < 3; ++k)
        appendCurve(dataWave + QString::fromLatin1(kFccsSuffixes[k]), curves.fccsFits[k], kFccsColours[k]);
    if (first && !first->tau.empty()) {
        const CorrelationParam& s = first->fit.settings;
        if (!(s.fitTauFrom <= first->tau.front() && s.fitTauTo >= first->tau.back()))
            command(sprintfNS("SetDrawLayer UserBack;SetDrawEnv fillfgc=(%@),linethick=0,xcoord=bottom,ycoord=prel;"
                              "drawRect %.3g,1,%.3g,0;SetDrawLayer UserFront",
                              sprintfNS("%u,%u,%u", 61440u, 61440u, 61440u), s.fitTauFrom, s.fitTauTo));
    }
    command(sprintfNS("TextBox/C/N=title/F=0/A=LT/X=75/Y=5 \"\\Z11%@\"", igorQuoted(graph)));
    const QStringList pieces = igorTextBoxPieces(
        fitTextWithEnd(c, pointIndex, unitIndex, 2, true, lagsInFrames, QString(QChar(kTextBoxLineEnd))).string());
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        if (k == 0)
            command(sprintfNS("TextBox/W=%@ /F=0/B=1/A=LT/X=%d/Y=%d \"\\Z09%@\"", graph, int(5 * counter + 15),
                              int(15 * counter + 20), pieces[k]));
        else
            command(sprintfNS("AppendText /W=%@ \"%@\"", graph, pieces[k]));
    }
    if (appendToLayout) {
        if (!layoutRect) {
            command(sprintfNS("AppendToLayout/R %@ /F=0/T=1", graph));
        } else {
            const rectT<double>& r = *layoutRect;
            command(sprintfNS("AppendToLayout /R %@ (%.1f,%.1f,%.1f,%.1f)/F=0/T=1", graph, r.minX(), r.minY(), r.maxX(),
                              r.maxY()));
            // The next graph goes below this one.
            layoutRect->o.y += layoutRect->s.y;
            if (layoutRectChanged)
                layoutRectChanged();
        }
    }
    command(sprintfNS("ShowTools /W=%@ /A arrow; Label bottom \"[%@]\"; Label left \"G\\Z09\\B0\"", graph,
                      lagsInFrames ? QStringLiteral("frame") : QStringLiteral("ms")));
    ++counter;
    return st;
}

} // namespace qv
