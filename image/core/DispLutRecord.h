#pragma once
// The display record of one channel or view: the display range (the values drawn as colour-table
// indices 0 and 255), the colour-table range (the span of the colour-table bar, kept around the
// display range), the data range met by the last render, the colour-table number and whether
// the indices are drawn inverted (255 - index).

struct DispLutRecord {
    double dispMin = 0, dispMax = 65535, lutMin = 0, lutMax = 65535, dataMin = 0, dataMax = 65535;
    int lutID = 0;
    bool inverted = false;
};
