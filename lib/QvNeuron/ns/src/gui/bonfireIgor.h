#pragma once
// The Sholl summary of folders of SWC tracings as Igor Pro graphs: three windows of Sholl counts
// by order group (one per labelling scheme), one of total intersections, three of process numbers
// and lengths by order group, and one of branch and terminal points and process measures.

#include "lib/QvNeuron/ns/src/gui/bonfire.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace bonfire {

// The road to Igor Pro. The standard one goes through the program's Igor bridge; tests replace it.
class IgorSink {
public:
    virtual ~IgorSink();
    virtual statusT doScript(const QString& command);
    // Loads a 64-bit float wave (no units, x delta 1, offset 0) without overwriting.
    virtual statusT loadWave(const QString& name, const std::vector<double>& values);
    virtual statusT loadTextWave(const QString& name, const QStringList& values);
    // A new time-stamped data folder under root:, made current.
    virtual statusT newDataFolder();
};
// The sink in use; setIgorSink(nullptr) restores the standard one.
IgorSink& igorSink();
void setIgorSink(IgorSink* sink);

// Commands joined into one send of at most 399 characters: a piece that would make the text
// reach 399 sends what is held first; a piece of 400 characters or more is refused (266,
// "Error! Command length too long.").
class IgorCommandBuffer {
public:
    statusT add(const QString& piece);
    // Sends what is held, if anything.
    statusT flush();

private:
    QString text_;
};

// The window builders, on the record's result lists. Rectangles are left, top, right, bottom.
statusT bonfireShollByOrderToIgor(const Analysis& a, int scheme, const double rect[4]);
statusT bonfireProcessesByOrderToIgor(const Analysis& a, int schemeIndex, const double rect[4]);
statusT bonfireBranchTotalsToIgor(const Analysis& a, const double rect[4]);
// The "Sholl Analysis" graph of total intersections.
statusT bonfireShollTotalsToIgor(const Analysis& a);
// Every window from results already collected: data folder, then the eight windows.
statusT bonfireSummaryResultsToIgor(const Analysis& a);

// Asks for folders, collects their statistics and builds the Igor Pro windows. The collection's
// status (257 when cancelled) ends the run before anything is sent.
statusT bonfireShollSummaryToIgor(Analysis& a);
// Asks for folders and writes their workbooks.
statusT bonfireShollExportToExcel(Analysis& a);

// The menu commands: a record with the default settings for one run; a failing run's status is
// shown to the user (alertErrorCode) and returned.
statusT runBonfireShollSummary();
statusT runBonfireShollExport();

} // namespace bonfire
