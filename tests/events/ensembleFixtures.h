#pragma once
// An experiment of one cell whose channel "ad" holds one detection set, for the ensemble tests.
#include "events/eventEnsemble.h"

#include <memory>

inline std::shared_ptr<EventEnsembleExp> oneSetExp(std::shared_ptr<EventEnsembleDetectSet> set, double durationSec,
                                                   const QVariantList& periods,
                                                   const QVariantMap& chanDict = {{"dataTypeID", "ad"}})
{
    auto ch = std::make_shared<EventEnsembleChan>();
    ch->dict = chanDict;
    ch->hasDict = true;
    ch->detectSets.push_back(std::move(set));
    auto cell = std::make_shared<EventEnsembleCell>();
    cell->channels.insert("ad", ch);
    auto x = std::make_shared<EventEnsembleExp>();
    x->totalDurationSec = durationSec;
    x->periods = periods;
    x->cells.push_back(cell);
    return x;
}
