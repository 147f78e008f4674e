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

#include <utility>

// Takes a display record's colour-table number and inverted bit, then the display and
// colour-table ranges in order: reversed display bounds swap and flip the inverted bit, equal ones
// are separated by 1 (downwards when the colour-table maximum the record had already sits there).
inline void applyDisplayRecord(DispLutRecord& r, int lutID, bool inverted, double dmin, double dmax, double lmin,
                               double lmax)
{
    const double previousLutMax = r.lutMax;
    r.lutID = lutID;
    r.inverted = inverted;
    if (dmin > dmax) {
        std::swap(dmin, dmax);
        r.inverted = !r.inverted;
    } else if (dmin == dmax) {
        if (previousLutMax == dmax)
            dmin -= 1;
        else
            dmax += 1;
    }
    r.dispMin = dmin;
    r.dispMax = dmax;
    r.lutMin = lmin;
    r.lutMax = lmax;
}
