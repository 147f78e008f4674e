#pragma once
// The two image option menus of the menu bar, "ImageOption(general)" (program-wide settings of
// image windows) and "ImageOption(each image)" (the image in front). They are in the menu bar
// while an image window is main, just before Misc Option. They hold no image: before a menu
// opens every item is validated by the main window with record 31029 {tag, menu}; a chosen item
// goes to the main window as 31030 {tag}. A reply of 270 (not handled) becomes -9874.

#include "ui/menuT.h"

#include <cstdint>

class QObject;

class BioImageMenuT : public menuT {
public:
    ~BioImageMenuT() override;
    // Each item is validated by the main window; a non-zero reply disables it.
    void update() override;
    int64_t doMenuCommand(int64_t tag) override;
    // Makes the platform menu and its items (nothing here: plain objects serve as submenus).
    virtual int build(QObject* delegate);
};

class BioImageGlobalOptionMenuT : public BioImageMenuT {
public:
    BioImageMenuT keepSubmenu;
    BioImageMenuT roiSubmenu;
    int build(QObject* delegate) override;
};

class BioImageLocalOptionMenuT : public BioImageMenuT {
public:
    BioImageMenuT roiSubmenu;
    BioImageMenuT plotsSubmenu;
    BioImageMenuT analyzeSubmenu;
    BioImageMenuT threeDSubmenu;
    BioImageMenuT sparseSubmenu;
    int build(QObject* delegate) override;
};

BioImageGlobalOptionMenuT& imageGlobalOptionMenu();
BioImageLocalOptionMenuT& imageLocalOptionMenu();

// With `active`: builds the menus on their first use and puts them before Misc Option (at the end
// when that is not in the menu bar); without: takes both out of the menu bar.
void installImageOptionMenus(bool active);

// From now on, a 3-D window of an image that becomes main shows both menus, its records going to
// its view (and through it to the image's window); the menus go when it stops being main for a
// window other than an image window. Installed once by the program's start-up.
void followThreeDWindowsWithImageMenus();
