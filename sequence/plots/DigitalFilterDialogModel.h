#pragma once
// The digital-filter dialog without its window: what it shows when it opens (the record's own
// values when it is set, else the values remembered from the last OK), the values it writes
// back, the wavelet members it offers, which page a mode shows, and one run of it: only one at a
// time in the program, live changes reaching the record while it is open, Cancel giving the
// record back exactly as it was. Main thread only.

#include "sequence/plots/DigitalFilter.h"
#include "core/qvStatus.h"

#include <QString>

#include <functional>
#include <vector>

// The values the dialog opens with: the record when it is set; else its mode with k and the five
// parameters remembered under "DigitalFilterK" (default 1) and "DigitalFilterParam0" ..
// "DigitalFilterParam4" (default 2), missing keys written with their defaults.
DigitalFilter digitalFilterDialogStart(const DigitalFilter& rec);
// After OK: k and the parameters remembered for the next record that is not set.
void digitalFilterDialogRemember(const DigitalFilter& shown);
// The record takes the shown mode, k and parameters, the parameters passing through single
// precision as the controls hold them; its error word stays.
void digitalFilterDialogCopyTo(const DigitalFilter& shown, DigitalFilter* rec);
// The members offered for a wavelet family (p[3]): Haar (2, 3) 2; B-spline (4, 5) 103 .. 309;
// Daubechies (every other) 4 .. 20. The chosen one is the index p[4].
std::vector<int> digitalFilterWaveletMembers(int family);
// The place in that list of the member the filter uses for the member index `index`: the index
// itself, the first member below 0 (or for no number), the last beyond the list.
int digitalFilterWaveletMemberShown(int family, double index);
// The value a number field gives: `value` itself while the field still shows `shownText` (what
// it was given: its display may round, and a value the user left alone must not change), else
// the typed number brought into lo .. hi (rounded when `whole`); `value` when it holds none.
double digitalFilterDialogFieldValue(const QString& text, const QString& shownText, double value, double lo,
                                     double hi, bool whole);
// The page a mode shows: 0 none, 1 the number of points (1, 2, 7), 2 the frequencies (3 - 6);
// -1 above 7 (the page stays).
int digitalFilterDialogPage(int mode);

// One run of the dialog over a record. begin answers 256 (and starts nothing) while another run
// is open; the run ends with ok (0), cancel (257) or the object going away (as cancel).
class DigitalFilterDialogRun {
 public:
  DigitalFilterDialogRun() = default;
  DigitalFilterDialogRun(const DigitalFilterDialogRun&) = delete;
  DigitalFilterDialogRun& operator=(const DigitalFilterDialogRun&) = delete;
  ~DigitalFilterDialogRun();

  // `changed` (may be empty) is called after each change while the run is open.
  statusT begin(DigitalFilter* rec, std::function<void()> changed);
  bool isOpen() const { return rec_ != nullptr; }
  static bool anyOpen();

  DigitalFilter shown;  // what the controls show
  // A control changed: with a change callback, the record takes the shown values (live
  // preview) and the callback runs.
  void itemChanged();
  // The record takes the shown values, which are remembered; 0.
  statusT ok();
  // The record as it was when the run began, error word included; 257.
  statusT cancel();

 private:
  void end();
  DigitalFilter* rec_ = nullptr;
  DigitalFilter saved_;
  std::function<void()> changed_;
};
