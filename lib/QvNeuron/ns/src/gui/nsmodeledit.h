#pragma once
// The tracer's Edit and Run commands on the model of the window with control: deleting neurites,
// spines, measurements or everything (after a question), deleting, selecting and deselecting by
// the mouse mode, turning the Measure tool's samples into neurites ("Convert Measurements"),
// selecting vertices and spines by kind, hiding and showing, joining, origins, edge orders,
// sections, children, radii and spine heads, the spines handed to the classifier and the Sholl
// analysis. Edits of the filtered model remove the automatically traced components they touched
// from the raw model, so that a later graft does not bring them back. Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"

#include <QString>

#include <cstdint>
#include <functional>

struct tagMainWindow;

// ---- deleting and converting ----
void cmdDeleteNeurites(tagMainWindow& record);
void cmdDeleteSpines(tagMainWindow& record);
void cmdDeleteModel(tagMainWindow& record);
void cmdDeleteMeasurements(tagMainWindow& record);
void cmdDeleteEverything(tagMainWindow& record);
// By mouse mode: neurite, spine or measure; nothing in the others.
void cmdDeleteSelection(tagMainWindow& record);
// select: neurite, spine or measure mode select all that is visible (other modes: nothing, no
// redraw); deselect: everything visible whatever the mode.
void cmdSelectAllOrNone(tagMainWindow& record, bool select);
// "Convert Measurements": nothing without samples. The samples become a neurite merged into the
// filtered model; a path that starts on a vertex of another component than the one selected
// vertex is joined to it. The samples go.
void mainTracerPathToModel(tagMainWindow& record);

// ---- selecting, hiding and editing ----
void cmdSelectVerticesByType(tagMainWindow& record, uint32_t type);
void cmdSelectVerticesByFunction(tagMainWindow& record, uint32_t function);
void cmdSelectSpinesByType(tagMainWindow& record, uint32_t type);
void cmdSelectSpineStems(tagMainWindow& record);
void cmdSelectInvalidSaSpines(tagMainWindow& record);
void cmdSelectConnected(tagMainWindow& record);
void cmdSelectSubTrees(tagMainWindow& record);
void cmdSelectPaths(tagMainWindow& record);
void cmdHideSelected(tagMainWindow& record);
void cmdUnhideAll(tagMainWindow& record);
void cmdTransposeChildren(tagMainWindow& record);
// 0 none, 1 centrifugal, 2 centripetal.
void cmdLabelEdgeOrder(tagMainWindow& record, uint32_t kind);
// 0 none, 1 depth-first, 2 breadth-first.
void cmdLabelSections(tagMainWindow& record, uint32_t kind);
// Only in neurite and magnet mode: two selected vertices are joined, or split when joined.
void cmdJoinOrUnjoin(tagMainWindow& record);
void cmdSetSelectedAsOrigin(tagMainWindow& record);
void cmdSetOrderDialog(tagMainWindow& record);
void cmdAddSpinesToClassifier(tagMainWindow& record);
void cmdStartShollAnalysis(tagMainWindow& record);
// The Up (up true) and Down keys: radii of the selected vertices (neurite, magnet mode) or head
// diameters of the selected spines (spine mode) by 105 % or 95 %, never below the minimum radius.
void cmdScaleSelectedRadii(tagMainWindow& record, bool up);
void cmdScaleSelectedSpineHeads(tagMainWindow& record, bool up);
// The Up and Down keys by mouse mode: radii in neurite and magnet mode, spine heads in spine
// mode; false (nothing done) in the other modes.
bool cmdArrowKey(tagMainWindow& record, bool up);

// The order dialog: the window side shows the check box (its state) and the order text, and
// answers true for OK with both read back. Without it the command changes nothing.
struct SetOrderState {
    uint64_t order = 0;
    bool checkBox = true;
};
SetOrderState& setOrderState();
using SetOrderDialog = std::function<bool(GuiWindow window, bool* checkBox, QString* orderText)>;
void nsSetOrderDialog(SetOrderDialog dialog);
// The order an entry sets: the number (as C's atoi reads it, sign-widened to 64 bits), 65,535
// for any value of 65,536 and above as unsigned (so for negative entries too).
uint16_t setOrderValueOf(const QString& text);

// The display window's mouse mode (the record's tool without a display window).
int32_t nsMouseMode(tagMainWindow& record);
