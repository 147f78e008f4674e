#include "fcs/correlationFitText.h"

#include <algorithm>
#include <atomic>

namespace qv {

AttributedString correlationFitText(Correlation& c, int64_t pointIndex, int64_t unitIndex, int layout,
                                    bool unicodeSymbols)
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
    u.appendFitTextWithUnits(out, layout == 0 ? 0 : 1, item, nameValue, QString::fromUtf8(s.end),
                             QString::fromUtf8(s.open), QString::fromUtf8(s.close), unicodeSymbols);
    if (layout == 1 && unitIndex >= 0) {
        const corr::FcsUnit* first = points.front()->units.empty() ? nullptr : points.front()->units.front().get();
        const double d = first && !first->tau.empty() ? first->sampleCountOf() * first->tau.front() * 0.001 : 0;
        appendAttributedFormat(out, "\t%.3g", d != 0 ? u.photonCount() / d : 0.0);
        const double v = c.pointValue(pointIndex, unitIndex);
        if (v >= 0)
            appendAttributedFormat(out, "\t%.3g", d != 0 ? v / d : 0.0);
        appendAttributedFormat(out, "\n");
    }
    return out;
}

} // namespace qv
