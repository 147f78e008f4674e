#pragma once
// The 3-D window's rotation-movie settings ("DialogBioImage3DcreateMovie"): a start and an end
// pair of rotation angles, a duration and a rate, kept for the run of the program. OK stores
// them and starts nothing; movies are recorded by a Control-drag in the window, which the note
// button explains.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class BioImageOpenGL;
class dialogT;

struct View3DMovieSettings {
    int32_t rotationY[2] = {0, 120};   // start, end (degrees)
    int32_t rotationX[2] = {0, 0};
    double durationMs = 10000;
    double rate = 60;                  // at least 30 once stored
};
// The values of the run.
View3DMovieSettings& view3dMovieSettings();

// Runs the dialog over the view's camera; `pass` runs it until an item comes (the modal loop in
// the program, a scripted answer in tests). 0 after OK, 257 after Cancel or the note.
statusT movieSettingsDialogWith(BioImageOpenGL& view, const std::function<int64_t(dialogT&)>& pass);
statusT movieSettingsDialog(BioImageOpenGL& view);
