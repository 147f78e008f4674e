// Model of an intensity profile across a thin structure (a dendrite): a
// uniformly bright disc of radius R centred at x0, seen through a gaussian
// point-spread function, plus a constant background. It has the form of an
// ALGLIB lsfit callback so that the fitter can call it for every point.
#pragma once

#include <libalglib/ap.h>

// The settings the model reads, as the intensity-profile plot keeps them.
struct StructureProfileSettings {
    double rxy = 1.0;  // σ, lateral radius of the point-spread function
    double s = 1.0;    // S, its axial factor
    double back = 0.0; // B, background
};

// c[0] amplitude A, c[1] radius R, c[2] centre x0; x[0] the position; f the
// value; settings a StructureProfileSettings. σ or S of 0 give NaN.
void structureProfileModel(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, void* settings);
// The same on plain numbers.
double structureProfileValue(double A, double R, double x0, double x, const StructureProfileSettings& st);

// The model under the name the intensity-profile plot's dendrite fit knows it by: c[0] θ,
// c[1] R, c[2] y0 (the section's centre along the profile), x[0] the position; `constants` the
// plot's Rxy, S and back as a StructureProfileSettings. The same values as above.
void dendriteSectionModel(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, void* constants);
inline double dendriteSectionValue(double theta, double R, double y0, double x, const StructureProfileSettings& st)
{
    return structureProfileValue(theta, R, y0, x, st);
}

// The model-choice filter of the settings dialog: 1 and 2 pass, anything else
// becomes 0.
int structureProfileChoiceFilter(int value);
