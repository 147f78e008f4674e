#pragma once
// The ratio and [Ca] parameter dialog's logic, without a display: which items are on, enabled,
// shown and what they read, worked out from the image's ratio settings record, and what a click
// on an item does to the record. The dialog ("DialogCalciumConc", ratio/view) shows these states
// and hands every click here. The record is edited in place; the caller keeps a copy and puts it
// back on Cancel.

#include "image/core/BioImage.h"

#include <QString>

#include <functional>
#include <map>

struct RatioCaItem {
    bool enabled = true;
    bool shown = true;
    bool on = false;       // check boxes and radio buttons
    QString text;          // labels and texts
    double number = 0;     // number fields (shown with two decimals) and integer fields
    double min = 0, max = 0;  // the integer fields' ranges (39, 41)
};

class RatioCaParamForm {
public:
    enum Result { kContinue = 0, kOK = 1, kCancel = 2 };

    // Opens on the record (its image reached through the back pointer); reads the stored default.
    explicit RatioCaParamForm(BioImage::Ratio* ratio);

    // The item's state (made on first use).
    RatioCaItem& item(int tag) { return items_[tag]; }
    const std::map<int, RatioCaItem>& items() const { return items_; }

    // The states from the record; run before every wait for an item.
    void refresh();
    // A number typed into a field; taken by the items that commit it (OK among them).
    void setNumber(int tag, double value) { items_[tag].number = value; }
    // A click on an item; `on` is the new state of a check box or radio button. kOK or kCancel
    // end the dialog (the record is final after kOK); kContinue refreshes and waits again.
    Result press(int tag, bool on = true);

    // Set at opening and by the dye items and the default restore; cleared by the next refresh.
    bool layoutPending() const { return layout_; }
    // Without a conversion the calibration box is folded away.
    bool calibrationFolded() const { return folded_; }
    // How many times the refresh laid the calibration out (its fields rewritten).
    int layoutPasses() const { return layoutPasses_; }

    const BioImage::Ratio& defaults() const { return default_; }
    // Asks for the external F0 image (default: the image's own chooser); its status.
    std::function<statusT()> chooseF0Image;
    // Shows a failing status (the dialog's alertErrorCode); unset: nothing shown.
    std::function<void(statusT)> alert;

private:
    bool twoDyeActive() const { return ratio_.calcium == 1 && ratio_.showsCalcium(); }
    bool fluoActive() const { return ratio_.calcium == 2 && ratio_.showsCalcium(); }
    bool furaptraActive() const { return ratio_.calcium == 3 && ratio_.showsCalcium(); }
    bool hasFlim() const { return ratio_.image && ratio_.image->flim; }
    void commitCalibration(int tag);
    void setShown(std::initializer_list<int> tags, bool shown);
    void setEnabled(std::initializer_list<int> tags, bool enabled);

    BioImage::Ratio& ratio_;
    BioImage::Ratio default_;
    std::map<int, RatioCaItem> items_;
    bool layout_ = true;
    bool folded_ = false;
    int layoutPasses_ = 0;
};

// Field texts: "%.2f", and the value a field so written reads back as.
QString ratioFieldText(double v);
double ratioFieldValue(double v);
