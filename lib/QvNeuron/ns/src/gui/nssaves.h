#pragma once
// The tracer's table saves: "Save Labeling..." (the model's statistics per connected component
// and branch order), "Save Measurements..." (the Measure tool's samples) and the save of the
// current spine classifier (".nssc"). Each asks for a file in the save panel and tells a failed
// write. Main thread only.

struct tagMainWindow;

void cmdSaveLabeling(tagMainWindow& record);
void cmdSaveMeasurements(tagMainWindow& record);
// Nothing at all without a current classifier.
void cmdSaveSpineClassifier(tagMainWindow& record);
