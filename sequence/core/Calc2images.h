#pragma once
// Image arithmetic between two open images of the same format: the computation behind "Math
// between two images...", which makes a new 32-bit float image of A combined with B pixel by
// pixel (one of seven operators, or a formula of p and q).
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>

class SeqImageOnDisk;
class SeqImageOffline;

// The settings of the command, kept for the program run (never saved).
struct Calc2imagesSettings {
    bool allFrames = false;
    double factorA = 1.0, factorB = 1.0;
    int32_t offsetX = 0, offsetY = 0;   // B is read at (x + dx, y + dy)
    QString formula;                    // variables p (A) and q (B)
    bool useOperator = true;
    int32_t operatorCode = 1;           // 1 a+b, 2 a−b, 3 a×b, 4 a/b, 5 mean, 6 larger, 7 smaller
};
Calc2imagesSettings& calc2imagesSettings();

// Whether B can be combined with A: the same binning and the same sub-region 0 (binned).
bool calc2imagesSameFormat(SeqImageOnDisk* a, SeqImageOnDisk* b);

// Whether the text compiles as a formula of p (A) and q (B).
bool calc2imagesFormulaCompiles(const QString& text);

// One value of the operator mode for a = A × factorA and b = B × factorB (both 0 outside):
// 4 gives 0 when b is exactly 0; 6 and 7 give b when either is not a number.
double calc2imagesOperator(int32_t code, double a, double b);

// Computes the float image of A and B with the settings: every frame when allFrames is set and
// both have the same number of frames above 1, else their current frames; shown in a window
// titled "<A's id> vs <B's id>" (stored in *resultOut when given). 0; 256 when B's format
// differs or the formula does not compile; else the failing status of a frame, the storage or
// the window, and no image is kept.
statusT calc2imagesCompute(SeqImageOnDisk* a, SeqImageOnDisk* b, const Calc2imagesSettings& settings,
                           SeqImageOffline** resultOut = nullptr);
