#pragma once
// "Math between two images...": the modal dialog in which the user picks a second open image
// (B) of the same format as the image whose menu was used (A) and combines the two, with one of
// seven operators (factors and a whole-pixel offset of B) or with a formula of p and q. The
// computation and the result window are Calc2images' (folder above); the settings it edits are
// kept for the program run.
//
// Controls by tag: 6 operator pop-up (item n is operator n), 9 image B pop-up (items that do
// not fit A's format are disabled; none is selected at first), 12/13 offset dx/dy, 15/17
// factors A/B ("%.2f"), 18 A's window title, 19 mode matrix (cell 1 operator, cell 2 formula),
// 21 formula, 22 formula error mark, 23 check formula, 24 all frames; OK 1, Cancel 2.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class dialogT;
class SeqImageOnDisk;
class SeqImageOffline;

struct Calc2imagesCandidate {
    SeqImageOnDisk* image = nullptr;
    QString title;   // its window's title
};

// The images whose window is open, sorted by window title (case counting); A is among them.
std::vector<Calc2imagesCandidate> calc2imagesCandidates();

// Runs the dialog for A over the candidates; `pass` waits for the next item hit (1 OK, 2 Cancel,
// or a control's tag) while the dialog is up. 0 (also for OK without an image B: nothing made),
// 257 cancelled, 256 for a formula that does not compile or a B of another format, 266 "There is
// no image window." for an empty candidate list (no dialog shown), else the computation's
// status. The result, when one is made, goes to *resultOut.
statusT calc2imagesDialogWith(SeqImageOnDisk* a, const QString& titleA,
                              const std::vector<Calc2imagesCandidate>& candidates,
                              const std::function<int64_t(dialogT&)>& pass, SeqImageOffline** resultOut = nullptr);

// The command itself: the open image windows as candidates, the dialog's own modal loop.
statusT calc2imagesDialog(SeqImageOnDisk* a);
