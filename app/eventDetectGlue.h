#pragma once
// The preference file's record 2120: the default event-detection settings and the settings of
// the export of detected events to Igor Pro, read at launch and on import, written at every save.

void installEventDetectGlue();
