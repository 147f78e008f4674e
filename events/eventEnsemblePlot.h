#pragma once
// Plot descriptors of an event ensemble: which parameter is shown (its kind and detection set),
// the two time parameters of a jitter measure, the compared parameter of a dot plot, the
// histogram bins, the averaging levels and the error bars. The ensemble owns one (`plot1`);
// descriptors point at their ensemble without owning it.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geometry.h"
#include "events/eventEnsemble.h"

class EventEnsemble;

class EventEnsemblePlotElement {
public:
    EventEnsemblePlotElement();
    explicit EventEnsemblePlotElement(EventEnsemble* ensemble);
    virtual ~EventEnsemblePlotElement();

    QString plotType = QStringLiteral("eventFreq");
    int32_t detectSetIndex = 0;
    EventEnsemble* ensemble = nullptr;  // not owned

    // The ensemble's threshold of this element's set (0 without an ensemble).
    double maxAmpThres() const;
    // Label of the parameter kind, as axes and lists show it.
    QString title() const;
    // Unit of the kind; value kinds take the y unit of the element's set.
    QString unitString() const;
    // "title [unit]", or the title alone without a unit.
    QString titleWithUnit() const;
    // Short name for lists and exports: the period's name (with the base period for
    // "deltaFreq"), after the set's name when the ensemble has two or more sets.
    QString name(int64_t periodIndex) const;
    // Data-type identifier of the channel holding this element's set; null when no cell has it.
    QString waveformDataTypeID() const;
    // Title or unit of a kind ("" y unit: none known).
    static QString label(const QString& kind, bool unit, const QString& yunit);
    virtual void setEnsemble(EventEnsemble* e) { ensemble = e; }

    virtual QVariantMap encodeWithCoder() const;
    static std::shared_ptr<EventEnsemblePlotElement> initWithCoder(const QVariant& v, EventEnsemble* ensemble);

protected:
    bool decodeMembers(const QVariantMap& o);
    void encodeMembers(QVariantMap* o) const;
};

class EventEnsemblePlotSingle : public EventEnsemblePlotElement {
public:
    EventEnsemblePlotSingle();
    explicit EventEnsemblePlotSingle(EventEnsemble* ensemble);

    std::shared_ptr<EventEnsemblePlotElement> jitterElement1;
    std::shared_ptr<EventEnsemblePlotElement> jitterElement2;

    void setEnsemble(EventEnsemble* e) override;
    // Jitter parameters as a code: 0 unless the kind is "smallestJitter" (see the .cpp).
    int64_t tag() const;
    void readIdentifier(const QString& identifier, int64_t tag);

    QVariantMap encodeWithCoder() const override;
    static std::shared_ptr<EventEnsemblePlotSingle> initWithCoder(const QVariant& v, EventEnsemble* ensemble);

protected:
    bool decodeMembers(const QVariantMap& o, EventEnsemble* ensemble);
    void encodeMembers(QVariantMap* o) const;
    void defaults();
};

class EventEnsemblePlot : public EventEnsemblePlotSingle {
public:
    EventEnsemblePlot();
    explicit EventEnsemblePlot(EventEnsemble* ensemble);

    std::shared_ptr<EventEnsemblePlotSingle> comparedParam;
    // Largest number of histogram bins a stored descriptor may ask for.
    static constexpr int64_t kMaxBinN = 100000;

    bool averageInEachCell = false;
    bool averageInEachExp = false;
    bool averageExps = false;
    bool showsWaveform = false;
    bool isWaveformCluster = false;
    bool isEventParamCluster = false;
    int64_t binN = 0;
    double binW = 0;
    double binStart = 0;
    bool isHistoCumulative = false;
    bool isHistoNormalize = false;
    vec2<double> minmax;  // not stored
    int32_t errorBarType = 0;

    void setEnsemble(EventEnsemble* e) override;
    bool isHistogram() const;
    // The values of this descriptor over the experiments in period p, averaged as it says in
    // each cell and experiment (the window averages over experiments).
    void addValuesToList(EventEnsembleValueList* list, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                         int64_t periodIndex, bool exactAllEvents, EventEnsembleClusterIDs clusterIDs) const;
    // Delimited text of the events (one line per event, cell or experiment as the descriptor
    // averages): the header, and the lines of period p, each "p<d>..." and a line feed.
    QString textTitleWithDelimiter(const QString& d, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps) const;
    QString textWithDelimiter(const QString& d, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                              int64_t periodIndex) const;
    // Pairs of this descriptor against its compared parameter; error pairs only from the
    // innermost level that averages, and only with an error type.
    void pairValues(EventEnsemblePairList* pairs, EventEnsemblePairList* errors,
                    const std::vector<std::shared_ptr<EventEnsembleExp>>& exps, int64_t periodIndex,
                    EventEnsembleClusterIDs clusterIDs) const;
    // Stores the bin settings in the preferences.
    void updatePref() const;

    QVariantMap encodeWithCoder() const override;
    static std::unique_ptr<EventEnsemblePlot> initWithCoder(const QVariant& v, EventEnsemble* ensemble);

private:
    void plotDefaults();
};
