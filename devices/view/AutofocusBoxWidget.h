#pragma once
// The autofocus box's controls (tags 101–111 as object names) laid into a group box of the
// focus-control window, shown from the box model and sending clicks and edits to it; and the
// two configuration dialogs of the autofocus ("DialogAutofocusConfig" for the image-based
// search, "DialogAutofocusConfig zdc" for the zero-drift unit), installed as the model's shower.

#include "devices/AutofocusBox.h"

#include <QDialog>
#include <QObject>

#include <map>

class QGroupBox;
class QWidget;

class AutofocusBoxWidget : public QObject {
public:
    // Fills `box` (which stays the caller's) with the controls; the model stays the caller's.
    AutofocusBoxWidget(AutofocusBox* model, QGroupBox* box);
    ~AutofocusBoxWidget() override;

    QWidget* control(int tag) const;
    void refresh();

private:
    AutofocusBox* model_;
    QGroupBox* box_;
    std::map<int, QWidget*> controls_;
    bool refreshing_ = false;
};

// The image-based search's dialog: matrix 10 (region), fields 7 and 9.
class AutofocusSearchDialog : public QDialog {
public:
    AutofocusSearchDialog(const AutofocusBox::SearchSettings& settings, QWidget* parent = nullptr);
    AutofocusBox::SearchSettings settings() const;
    QWidget* control(int tag) const;

private:
    std::map<int, QWidget*> controls_;
};

// The zero-drift unit's dialog: pop-up 10 of the objectives (each choice stored at once), the
// search range fields 7 (above the focus) and 9 (below it) in µm, showing the stored ranges.
class AutofocusZeroDriftDialog : public QDialog {
public:
    explicit AutofocusZeroDriftDialog(AutofocusBox& box, QWidget* parent = nullptr);
    QWidget* control(int tag) const;
    // The ranges in the fields.
    int64_t upwardRange() const;
    int64_t downwardRange() const;

private:
    std::map<int, QWidget*> controls_;
};

// Runs both dialogs modally; install once with `AutofocusBox::setConfigShower`.
class AutofocusConfigShower : public AutofocusBox::ConfigShower {
public:
    statusT searchDialog(AutofocusBox::SearchSettings& settings) override;
    statusT zeroDriftDialog(AutofocusBox& box) override;
};
