#pragma once
// Camera panels as the scan controller sees them: settable state words, and counts of what the
// controller asked of them.

#include "devices/AODcontrollerT.h"

class AodCameraPanelsFake : public AodCameraPanels {
public:
    uint32_t flags[2] = {0, 0};
    statusT startAnswer = 0;
    int stops = 0, updates = 0, starts = 0;
    uint32_t panelFlags(int panel) const override { return flags[panel]; }
    void requestStop() override { ++stops; }
    void updateAcquisitionSettings() override { ++updates; }
    statusT startSequence() override
    {
        ++starts;
        return startAnswer;
    }
};
