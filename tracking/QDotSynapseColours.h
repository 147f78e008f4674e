#pragma once
// The synapse colouring of the quantum-dot tracker as its colour dialog edits it: the six map
// indices (slots) kept distinct, since a point's location is read back from the index alone,
// the click on the 8 x 32 colour-table grid, and the default drawing colours.

#include "sequence/core/QDotTrajectories.h"

// One slot of the dialog: its button, its number field and the record word it edits.
struct QDotSynColSlot {
    int button, field, word;
};
// Synaptic, extrasynaptic, outside, perisynaptic as synaptic, perisynaptic, perisynaptic as
// extrasynaptic.
inline constexpr QDotSynColSlot kQDotSynColSlots[6] = {{5, 17, 6}, {7, 18, 2}, {9, 19, 1},
                                                       {11, 20, 4}, {13, 21, 5}, {15, 22, 3}};

// Sets the four drawing colours to green, blue, red, red; the table and indices stay.
void qdotSetDefaultSynColours(QDotTrackerDisplay::SynCol& c);
// The table index under (x, y) of a grid of 8 rows of 32 cells over (x0, y0, w, h), rows from the
// top; 0 .. 255.
int qdotSynColClickIndex(double x, double y, double x0, double y0, double w, double h);
// Gives record word `word` (1 .. 6) the index; false, leaving the record, when another slot
// holds it already.
bool qdotSynColSetSlot(QDotTrackerDisplay::SynCol& c, int word, int index);
