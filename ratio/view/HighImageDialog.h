#pragma once
// The parameter dialog of an off-line ratio sequence over HighImageDialogForm: every control
// by its tag; clicks and typed numbers go to the form, which the controls then show again.

#include "ratio/HighImageDialogForm.h"
#include "ratio/view/TaggedFormDialog.h"

#include <QList>

// The form lives before the dialog that is built over it.
struct HighImageDialogFormHolder {
    explicit HighImageDialogFormHolder(HighImage* owner) : highForm_(owner) {}
    HighImageDialogForm highForm_;
};

class HighImageDialog : private HighImageDialogFormHolder, public TaggedFormDialog {
public:
    HighImageDialog(HighImage* owner, QWidget* parent = nullptr);
    ~HighImageDialog() override;

    HighImageDialogForm& form() { return highForm_; }
    // After the dialog ended: OK's status, or 257.
    statusT status() const { return status_; }

private:
    void accepted() override;
    // The auto-mask thresholds preview their mask while their edit is dragged.
    void edited(int tag, double value, bool settled) override;
    void cancelled() override;
    statusT status_ = kErrCancel;
};

// Runs the dialog modally beside the image, `liveWindows` taking input as well: OK's status, 257
// after Cancel.
statusT runHighImageDialog(HighImage* owner, QWidget* parent, const QList<QWidget*>& liveWindows = {});
