#pragma once
// The digital-filter dialog ("Filter..." of a plot): the filter kind, and for it the number of
// points (moving average, linear regression, median) or the pass, order and frequencies (the
// frequency filters), with the wavelet family and member. Changes show at once when the caller
// gives a change callback; Cancel gives the record back as it was. One at a time in the program.

#include "DigitalFilterDialogModel.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QStackedWidget;
class QWidget;
class SlideTextEditNS;

class DigitalFilterDialog : public QDialog {
 public:
  DigitalFilterDialog(DigitalFilterDialogRun& run, QWidget* owner, const QString& title);

  QComboBox* modeBox() const { return mode_; }
  QComboBox* passBox() const { return pass_; }
  QComboBox* familyBox() const { return family_; }
  QComboBox* memberBox() const { return member_; }
  SlideTextEditNS* pointsField() const { return points_; }
  SlideTextEditNS* orderField() const { return order_; }
  SlideTextEditNS* frequencyField() const { return freq_; }
  SlideTextEditNS* bandField() const { return band_; }
  // The page shown: 0 none, 1 points, 2 frequencies.
  int page() const;
  // The controls' values into the run's shown record, then the run's live change.
  void controlsChanged();

 private:
  void showMode();
  void fillMembers();
  void showValues();

  DigitalFilterDialogRun& run_;
  bool filling_ = false;
  // What the frequency fields were given: they show one digit, so an unchanged text keeps the
  // exact value rather than its rounded display.
  QString shownFreq_, shownBand_;
  QComboBox* mode_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  SlideTextEditNS* points_ = nullptr;
  QComboBox* pass_ = nullptr;
  SlideTextEditNS* order_ = nullptr;
  QWidget* orderRow_ = nullptr;
  SlideTextEditNS* freq_ = nullptr;
  SlideTextEditNS* band_ = nullptr;
  QWidget* waveletRow_ = nullptr;
  QComboBox* family_ = nullptr;
  QComboBox* member_ = nullptr;
};

// Runs the dialog on the record: 0 after OK, 257 after Cancel, 256 while another filter dialog
// is open. `changed` (may be empty) runs after every change of a control; the title is the given
// one or "Filter: " and the owner's title. `drive` replaces the modal loop (tests): it works the
// dialog and answers true for OK.
statusT runDigitalFilterDialog(DigitalFilter* rec, QWidget* owner, std::function<void()> changed,
                               const QString& title,
                               const std::function<bool(DigitalFilterDialog&)>& drive = {});
