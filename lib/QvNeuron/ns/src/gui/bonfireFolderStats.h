#pragma once
// Per-folder statistics of SWC tracings for the result display: each chosen folder is one group
// of cells (every SWC file under it, at any depth); the record's result lists get the group's
// means and standard errors of the Sholl counts, segment numbers and lengths, and branch and
// terminal point counts.

#include "lib/QvNeuron/ns/src/gui/bonfire.h"

namespace bonfire {

// Fills the record's result lists from the given folders (panel order). Folders with fewer than
// two accepted cells add nothing. Always 0.
statusT collectSwcFolderStats(Analysis& a, const QList<QUrl>& folders);

// Empties the result lists, asks for folders (prompt kSummaryPrompt) and collects them.
// 0, or 257 when the panel is cancelled (the lists are then empty), or 270 without a panel.
statusT collectSwcFolderResults(Analysis& a);

} // namespace bonfire
