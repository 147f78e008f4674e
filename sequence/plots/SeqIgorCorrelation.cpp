#include "sequence/plots/SeqIgorCorrelation.h"
#include "scripting/igorText.h"

#include "fcs/Correlation.h"
#include "ephys/formats/IgorWave.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "scripting/igorBridge.h"
#include "ephys/formats/igorHost.h"

#include <algorithm>

std::vector<CorrelationIgorCurve> correlationIgorCurves(const qv::Correlation& correlation, const QString& name)
{
    std::vector<CorrelationIgorCurve> curves;
    auto& c = const_cast<qv::Correlation&>(correlation);   // the lists are reached through virtuals
    const QString sharedLags = igorLegalNameWithSuffix(name, QStringLiteral("_tau"));
    for (const auto& point : c.pointList()) {
        if (!point)
            continue;
        for (const auto& unit : point->units) {
            if (!unit || unit->g.empty() || unit->tau.size() < unit->g.size())
                continue;
            CorrelationIgorCurve curve;
            const int k = int(curves.size());
            curve.wave = igorLegalNameWithSuffix(name, QStringLiteral("_%1").arg(k));
            curve.g = &unit->g;
            curve.tau = &unit->tau;
            if (!curves.empty()) {
                const CorrelationIgorCurve& first = curves.front();
                const size_t n = unit->g.size();
                curve.ownLags = n != first.g->size() ||
                                !std::equal(unit->tau.begin(), unit->tau.begin() + qsizetype(n), first.tau->begin());
            }
            curve.lagWave = curve.ownLags ? igorLegalNameWithSuffix(name, QStringLiteral("_%1t").arg(k)) : sharedLags;
            curve.red = unit->color.red;
            curve.green = unit->color.green;
            curve.blue = unit->color.blue;
            curves.push_back(curve);
        }
    }
    return curves;
}

std::vector<QString> correlationIgorGraphCommands(const std::vector<CorrelationIgorCurve>& curves,
                                                  const QString& graphName, bool lagsInFrames)
{
    std::vector<QString> out;
    if (curves.empty())
        return out;
    // One command per curve keeps every command far below Igor Pro's line limit.
    for (size_t k = 0; k < curves.size(); ++k) {
        const CorrelationIgorCurve& c = curves[k];
        QString command = k == 0 ? QStringLiteral("Display %1 vs %2 as \"%3\";DoWindow/C %3")
                                       .arg(c.wave, c.lagWave, graphName)
                                 : QStringLiteral("AppendToGraph %1 vs %2").arg(c.wave, c.lagWave);
        command += QStringLiteral(";ModifyGraph rgb(%1)=(%2,%3,%4)").arg(c.wave).arg(c.red).arg(c.green).arg(c.blue);
        out.push_back(command);
    }
    out.push_back(QStringLiteral("ModifyGraph log(bottom)=1;Label bottom \"lag (%1)\";Label left \"G(tau)\"")
                      .arg(lagsInFrames ? QStringLiteral("frame") : QStringLiteral("ms")));
    return out;
}

statusT exportCorrelationOverlayToIgor(const qv::Correlation& correlation, const QString& name,
                                       const QString& graphName, bool makeLayout, const IgorLayoutPlace& place,
                                       bool lagsInFrames)
{
    // One export, one Igor Text hand-over.
    IgorHandOverScope handOver(name);
    return handOver.end([&]() -> statusT {
        if (!igorHost().isInstalled())
            return igorNotFound();
        const std::vector<CorrelationIgorCurve> curves = correlationIgorCurves(correlation, name);
        if (curves.empty())
            return kErrGeneral;
        auto send = [](const QString& wave, const std::vector<double>& values, size_t n, const char* units) -> statusT {
            IgorDoubleWave w;
            const QByteArray nameText = wave.toUtf8();
            if (statusT st = igorWaveInitDouble(&w, nameText.constData(), int64_t(n), units, "", 1, 0, false, 0, 0))
                return st;
            if (w.data.resize(int64_t(n)) != 0)
                return kErrNoMemory;
            std::copy(values.begin(), values.begin() + qsizetype(n), w.data.data());
            return sendWavesToIgor(w.wave, w.data.data(), true);
        };
        statusT st = 0;
        for (size_t k = 0; k < curves.size() && st == 0; ++k) {
            const CorrelationIgorCurve& c = curves[k];
            const size_t n = c.g->size();
            if (k == 0 || c.ownLags)
                st = send(c.lagWave, *c.tau, n, lagsInFrames ? "" : "ms");
            if (st == 0)
                st = send(c.wave, *c.g, n, "");
        }
        for (const QString& command : correlationIgorGraphCommands(curves, graphName, lagsInFrames)) {
            if (st != 0)
                break;
            st = igorHost().doScript(command);
        }
        if (st == 0 && makeLayout)
            st = igorHost().doScript(igorAppendToLayoutCommand(graphName, place));
        return st;
    }());
}
