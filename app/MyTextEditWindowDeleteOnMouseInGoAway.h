#pragma once
// A text window for a plain text file the user opened: closing it asks about unsaved changes
// and then deletes the window object.

#include "ui/MyTextEditWindow.h"

class MyTextEditWindowDeleteOnMouseInGoAway : public MyTextEditWindow {
public:
    MyTextEditWindowDeleteOnMouseInGoAway() = default;
    ~MyTextEditWindowDeleteOnMouseInGoAway() override = default;

    // Asks about unsaved changes with Cancel offered: 257 keeps the window; otherwise the object
    // is deleted (on a later turn of the main queue, after the close box's event has ended).
    // When Save opened the save panel (a text kept as a package), the window stays until the
    // panel ends: saved, it closes then; cancelled, it stays open with its text.
    void requestClose() override;
    bool hasOwnClose() override { return true; }

protected:
    void beginSavePanel(std::function<void(const QUrl&)> done) override;

private:
    void closeAndDelete();
    void closeAtQuit() override { closeAndDelete(); }
    bool closeWhenPanelEnds_ = false;
};
