#pragma once
// "Ratio and [Ca] parameters...": the ratio and calcium dialog over RatioCaParamForm. Every
// click goes to the form, which edits the image's ratio settings record in place; the dialog then
// shows the form's states again. Number fields are taken as they are typed, and committed by the
// items that commit them (OK, the dye boxes, "store as default").

#include "ratio/RatioCaParamForm.h"

#include <QDialog>

#include <map>
#include <memory>

class QGroupBox;

class RatioCaParamDialog : public QDialog {
public:
    RatioCaParamDialog(BioImage::Ratio* ratio, QWidget* parent = nullptr);
    ~RatioCaParamDialog() override;

    // The control with a tag, or null.
    QWidget* control(int tag) const;
    RatioCaParamForm& form() { return *form_; }
    // The calibration box and the part of it that folds away without a conversion.
    QGroupBox* calibrationBox() const { return boxCaConc_; }
    QWidget* calibrationInside() const { return boxInsideCaConc_; }
    // Clicks item `tag` as the user would (check boxes and radios toggle).
    void click(int tag);
    // 0 after OK, 257 after Cancel or closing.
    statusT status() const { return status_; }

private:
    void press(int tag, bool on);
    void sync();
    void reject() override;

    std::unique_ptr<RatioCaParamForm> form_;
    std::map<int, QWidget*> controls_;
    // What the calibration's number fields were last written with.
    std::map<int, double> shownNumbers_;
    QGroupBox* boxCaConc_ = nullptr;
    QWidget* boxInsideCaConc_ = nullptr;
    statusT status_ = kErrCancel;
    bool syncing_ = false;
    int shownLayout_ = -1;
};

// Runs the dialog modally on the record: 0 after OK, 257 after Cancel (the record then holds
// whatever was clicked; the caller puts its copy back).
statusT ratioCaParamDialog(BioImage::Ratio* ratio, QWidget* parent);
