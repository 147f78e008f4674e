#pragma once
// The digital-filter dialog ("DialogSeqImagePlotButterworth"): edits one DigitalFilter setting
// with a live preview. Time-course plots use it for their two filters ("Filter..."), the A/D
// windows for the filter of a channel. What it opens with, what it writes back and remembers,
// and the one-at-a-time run with its exact Cancel are DigitalFilterDialogModel's.
//
// DigitalFilterController is the dialog's controller: it holds the setting being edited as the
// seven values the controls show (mode, k, p0-p4) and knows the three alternative contents of
// the window (no filter; Butterworth, Bessel, FFT and wavelet; the moving averages and median).

#include "sequence/plots/DigitalFilter.h"
#include "ui/wincNS.h"

#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;
class QStackedWidget;
class windowT;

class DigitalFilterController : public dialogNS {
    Q_OBJECT
public:
    static constexpr const char* kNibName = "DialogSeqImagePlotButterworth";
    // Tags of the dialog's controls.
    enum Tag : int64_t {
        kTagMode = 15,           // pop-up: item tags are the modes 0-7
        kTagPass = 12,           // pop-up: low-, high-, band-pass (k of modes 3-6)
        kTagOrderCaption = 9,
        kTagOrder = 5,           // p0, modes 3 and 5
        kTagFrequency = 10,      // p1: cut-off or centre frequency
        kTagBandWidth = 11,      // p2
        kTagPoints = 21,         // k of modes 1, 2 and 7
        kTagWaveletCaption = 23,
        kTagWaveletFamily = 24,  // p3
        kTagWaveletMember = 25,  // p4: the position of the member in the family's list
    };

    DigitalFilterController();
    ~DigitalFilterController() override;

    // The setting being edited.
    int32_t mode = 0;
    int32_t k = 0;
    double p[5] = {0, 0, 0, 0, 0};
    // The three alternative contents (pages of one stack in the window) and the member pop-up.
    QPointer<QWidget> viewNone, viewButterworth, viewMovingAverage;
    QPointer<QComboBox> popupButtonWaveletK;
    QPointer<QStackedWidget> contents;

    // The values from a record (mode and k whole, the parameters as they are).
    void copyfrom(const DigitalFilter* f);
    // The seven values as a record (the parameters exact, no error word).
    DigitalFilter values() const;
    // Mode and k into the record, the parameters through single precision; the error word stays.
    void copyto(DigitalFilter* f) const;
    // Rebuilds the member pop-up for the family in p3 (the member at p4 chosen).
    void menuNeedsUpdate(QComboBox* menu);
    // The window's own menus are brought up to date as every window's are.
    using dialogNS::menuNeedsUpdate;
    // The content for the mode: the page and which of its controls show. Modes above 7 change
    // nothing.
    void configureForMode(int32_t m);
    // The controls show the values / the values take what the controls show.
    void showValues();
    void takeValues();

    // The members offered for a wavelet family ("4" ... "20" Daubechies, "2" Haar, "103" ...
    // "309" B-spline).
    static QStringList waveletMembers(int family);

private:
    // What the order and frequency fields were given: their display may round, so a field whose
    // text is unchanged keeps the exact value.
    QString shownOrder_, shownFrequency_, shownBandWidth_;
};

// Runs the dialog on the record beside `owner` (may be null): 0 after OK, 257 after Cancel, 256
// when a filter dialog is already open (nothing is shown) or the dialog could not be made. While
// it runs, the owner window still takes input. `changed` (may be empty)
// runs after every change of a control with the record already updated (live preview); Cancel
// gives the record back as it came, error word included, without calling it. An empty `title`
// gives "Filter: " and the owner's title.
int64_t runDigitalFilterDialog(DigitalFilter* record, windowT* owner, const std::function<void()>& changed,
                               const QString& title);
