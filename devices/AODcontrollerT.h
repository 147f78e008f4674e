#pragma once
// The acousto-optic scan controller dialog. The program keeps one instance for its whole run
// (gAODcontroller); its controls are found by tag through the window layer.

#include <cstdint>

#include "aodScan.h"
#include "dialogT.h"

class AODcontrollerT : public dialogT {
public:
    aodAxisScan scanX; // filled unreversed
    aodAxisScan scanY; // filled reversed

    using dialogT::dialogT;
    ~AODcontrollerT() override = default;

    // Fills both axis records from the controls.
    void fillAxisScans();
};

// The program's one controller; null until the program makes it.
extern AODcontrollerT* gAODcontroller;
