#pragma once
// The parameter dialog of an off-line ratio sequence over HighImageDialogForm: every control
// by its tag; clicks and typed numbers go to the form, which the controls then show again.

#include "ratio/HighImageDialogForm.h"

#include <QDialog>

#include <map>

class QWidget;

class HighImageDialog : public QDialog {
public:
    HighImageDialog(HighImage* owner, QWidget* parent = nullptr);
    ~HighImageDialog() override;

    HighImageDialogForm& form() { return form_; }
    // The control with a tag, or null.
    QWidget* control(int tag) const;
    // Clicks item `tag` as the user would; OK (1) and Cancel (2) end the dialog.
    void click(int tag);
    // Types a number into edit `tag`.
    void type(int tag, double value);
    // After the dialog ended: OK's status, or 257.
    statusT status() const { return status_; }

private:
    void sync();
    void reject() override;
    HighImageDialogForm form_;
    std::map<int, QWidget*> controls_;
    statusT status_ = kErrCancel;
    bool syncing_ = false;
};

// Runs the dialog modally beside the image: OK's status, 257 after Cancel.
statusT runHighImageDialog(HighImage* owner, QWidget* parent);
