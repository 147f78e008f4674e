#pragma once
// The synapse-image colour dialog ("DialogQdotSynapseImageColor"): the colour table as 8 rows of
// 32 cells, six slot buttons whose next click in the table sets their map index (never one
// another slot holds), their index fields and the four drawing colours.

#include "sequence/core/QDotTrajectories.h"

#include <functional>

class QWidget;

// Edits `record` in a window-modal dialog over `parent`: 0 after OK (the record holds the new
// values), 257 after Cancel (the record as it was).
int runQDotSynapseColourDialog(QDotTrackerDisplay::SynCol& record, QWidget* parent);
// Where the dialog asks for a colour (the system colour picker unless a test sets it): false
// when the user cancels.
std::function<bool(uint16_t rgb[3], QWidget* parent)>& qdotSynColourPicker();
