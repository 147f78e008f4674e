#pragma once
// The objective list of a camera panel: the microscope objectives the user keeps, each with the
// size of one camera pixel in micrometres. One list per panel, in the user defaults under
// "BioImageDialog_<panel>_objectiveList"; an entry is a dictionary with "name" and "pixelSizeUm".

#include <QString>
#include <QVariantList>

QString objectiveListKey(int panelIndex);
// The stored list; a missing key stores (and answers) an empty list.
QVariantList loadObjectiveList(int panelIndex);
void storeObjectiveList(int panelIndex, const QVariantList& list);
// An entry's pixel size as the list keeps it (a 32-bit float); 0 for an entry without one.
float objectivePixelSizeUm(const QVariant& entry);
