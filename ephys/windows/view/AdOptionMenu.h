#pragma once
// AdOptionMenu: the "A/D Option" menu of the menu bar, in the bar while an A/D window is the key
// window. Its switches are the program-wide A/D settings that decide what the next sweep keeps
// (display range, peak conditions, digital filter), whether changed settings go back into the
// sweep's header and whether transfers advance to the next sweep; "misc settings..." opens the
// A/D settings dialog. After every choice (but a cancelled dialog) every window hears 31026.

#include "ui/menuT.h"

#include <cstdint>

class AdDialog;

class AdOptionMenu : public menuT {
public:
    enum Item : int64_t {
        kKeepDisplay = 1,
        kKeepPeaks = 2,
        kUsePrefPeaks = 3,
        kSetPrefPeaks = 4,
        kKeepFilter = 5,
        kAdvance = 6,
        kSaveBack = 7,
        kMiscSettings = 8,
        kExtract = 9,
        kEventDetection = 10,
        kFrequencyChart = 11,
        kFFT = 12,
        kLayoutFormat = 13,
        kTimeCorrelation = 14,
    };

    AdOptionMenu();
    void update() override;
    int64_t doMenuCommand(int64_t tag) override;

    // The A/D window of the key window (asked with 31013, whose answer is a windowT*), or null
    // when the key window answers with no A/D window.
    static AdDialog* currentAdWindow();
};

// The one menu of the run, made on first use.
AdOptionMenu& adOptionMenu();

// The main-menu submenu the A/D Option menu stands before while it is in the bar: the Misc
// Option menu, given at start-up once the bar is built (it lives for the run), so that the A/D
// window's option menu stands beside the program's option menu as the image windows' do. The
// menu goes at the end of the bar while none is given.
void setAdOptionMenuPlace(QMenu* before);
QMenu* adOptionMenuPlace();

// The A/D settings dialog ("DialogSettingsAD"): the sixteen drawing colours (channels, peak and
// base marks), the default line width and four switches. 0 after OK, 257 after Cancel. A change
// of colours or width makes every window hear 31019 (the traces are drawn anew).
int64_t runAdSettingsDialog();
// The colour picker the dialog's wells use; replaceable (tests). Answers whether the user
// accepted; the colour is then in `colour`.
using AdColourPicker = bool (*)(uint16_t colour[3]);
void setAdColourPicker(AdColourPicker picker);
// Runs that picker (the peak panel's colour values use it too).
bool runAdColourPicker(uint16_t colour[3]);
