#pragma once
// The figure layouts' connections to the rest of the program: the document opener's layout row
// (a layout or lab-notebook package opens in a new file window, titled by its file name), and
// the two ways other windows append to the frontmost layout: pasting the general pasteboard
// (command record 30069) and handing over their own pasteboard items with their window's title
// (the graph view's "append to Layout").

#include "core/qvStatus.h"

#include <QUrl>

void installLayoutGlue();

// The opener's layout row: a new file window (in front), the save question (passes for the new
// window), the load, fileWasSet and the title. The load's status.
statusT openLayoutDocument(const QUrl& url);
