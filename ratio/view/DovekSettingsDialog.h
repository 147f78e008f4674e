#pragma once
// The settings dialog of a Dovek image set over DovekSettingsForm.

#include "ratio/DovekSettingsForm.h"
#include "ratio/view/TaggedFormDialog.h"

class DovekSettingsDialog : public TaggedFormDialog {
public:
    DovekSettingsDialog(DovekSettingsForm& form, QWidget* parent = nullptr);
    ~DovekSettingsDialog() override;
    DovekSettingsForm& form() { return dovekForm_; }
    // 0 after OK, 257 after Cancel; the form applies what OK confirmed.
    statusT status() const { return status_; }

private:
    void accepted() override { status_ = 0; }
    void cancelled() override { status_ = kErrCancel; }
    DovekSettingsForm& dovekForm_;
    statusT status_ = kErrCancel;
};

// Runs the dialog modally: 0 after OK, 257.
statusT runDovekSettingsDialog(DovekSettingsForm& form, QWidget* parent);
