#pragma once
// The colour-table editor ("EditCLUT") behind the side panel's "edit LUT.." item: it shows the
// built-in tables, the user's tables and the tables stored with the image, edits a copy of one
// table (by formulas, name and number) and registers it among the user's or the image's
// tables. Nothing is kept unless the editor ends with OK.

#include "image/core/ColorLut.h"
#include "core/qvStatus.h"

#include <functional>

class ImageBase;

class ColorLutEditor {
public:
    // The list that holds the edited table's number.
    enum Category { kNotRegistered = 0, kAppProper, kUserPref, kFileProper };

    // Edits a copy of the image's table in use (a grey table when there is none); the lists are
    // the three sets, each sorted by number. `image` may be null (no stored list).
    explicit ColorLutEditor(ImageBase* image);

    ColorLutList lutsApp, lutsUser, lutsFile;
    ColorLutRef clut;              // the table being edited, always a copy
    bool dirty = false;            // changes not yet stored in a list
    bool notRegistered = false;    // the edited number is in none of the lists
    Category category = kNotRegistered;
    int selectedRow = -1;          // row of the hit in its list, -1 without one

    // The edited table becomes a copy of `lut`; nothing is dirty.
    void setupWithLut(const ColorLut& lut);
    // A table chosen in a list: it is edited when its number differs from the edited one.
    void selectLut(const ColorLutRef& lut);
    // A formula changed: the table is computed from its formulas again.
    void formulaChanged();
    // The "by formula" switch: on, the table is computed from its formulas again; off, it keeps
    // the entries it shows now as its own.
    void byFormulaChanged(bool on);
    // The name or the number changed.
    void paramChanged();
    // Looks the edited number up in the built-in, user's and stored lists, in this order.
    void updateInfo();
    QString categoryText() const;
    // The "update original" button: only for a registered table with changes.
    bool canUpdateOriginal() const { return !notRegistered && dirty; }
    // Replaces the first table with the edited number in the user's list, else in the stored
    // list (never a built-in one), by a copy of the edited table.
    void updateOriginal();
    void putToUserPref();
    void putToFileProper();
    // Removes a row of the stored list (fromFile) or of the user's list; rows out of range do
    // nothing.
    void removeLut(bool fromFile, int row);
    // The context menu of the user's and the stored table opens: the row clicked in each (-1
    // where the click was not on a row of that table). The stored list's row is the one to act
    // on when there is one, else the user list's.
    void menuWillOpen(int storedClickedRow, int userClickedRow);
    // The menu's "Remove": removes the row noted when the menu opened.
    void removeMenuLut() { removeLut(menuFromFile_, menuRow_); }
    // Ends the editor. OK (true) with changes not stored asks `confirm` (the user's answer: 0
    // go on, 257 stay) first; then the user's list goes to the preference "ColotLut_UserPref"
    // and the stored list becomes the image's. Cancel keeps nothing. 0 when the editor may
    // close, 257 when it stays open.
    statusT finish(bool ok, const std::function<statusT(const QString& question)>& confirm);

private:
    ImageBase* image_;
    bool menuFromFile_ = false;
    int menuRow_ = -1;
};
