#pragma once
// The statistics texts of the ensemble plot window: descriptive statistics, the plotted values,
// and two-sample tests (Mann-Whitney U, F, Student's t with pooled and with unequal variances)
// between the periods of an ensemble or against the periods of another ensemble. The texts go
// to the Log window (the values to the pasteboard); this builds them without a display.

#include "events/eventEnsemble.h"

#include <QString>

#include <memory>
#include <vector>

// The output an item of the statistics menu asks for (its tag).
enum class EventEnsembleStatKind {
    general = 1,
    values = 2,
    mannWhitney = 4,
    fTest = 5,
    tTestEqualVariance = 6,
    tTestUnequalVariance = 7
};

// Two-sided, left and right p-values of a two-sample test.
struct EventEnsembleTestResult {
    double both = 1, left = 1, right = 1;
};
// The test of the kind on the two samples; p-values of 1 where the library has no answer (too
// few values, or its own refusal).
EventEnsembleTestResult eventEnsembleTwoSampleTest(EventEnsembleStatKind kind, const std::vector<float>& a,
                                                   const std::vector<float>& b);

// "\t<name>\n\t\tn: ..\n\t\tmean: ..\n\t\tsd: ..\n\t\tmedian: ..\n" (population deviation).
QString eventEnsembleStatGeneralText(const QString& name, const std::vector<float>& values);
QString eventEnsembleStatResultText(const QString& name, const EventEnsembleTestResult& r);

// The text of a statistics item for the ensemble's plot over the experiments; empty when the
// descriptor names no detection set.
QString eventEnsembleStatText(EventEnsemble& ensemble, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                              EventEnsembleStatKind kind);
// The Mann-Whitney test of every used period of this ensemble against every period of the
// other (with their window titles); only the heading when the descriptor names no set.
QString eventEnsembleStatAgainst(EventEnsemble& ensemble, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                                 const QString& title, EventEnsemble& other,
                                 const std::vector<std::shared_ptr<EventEnsembleExp>>& otherExps,
                                 const QString& otherTitle);
