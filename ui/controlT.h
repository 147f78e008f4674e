#pragma once
// controlT: a control of a window that carries program logic of its own. It pairs one platform
// control (a widget) with an optional contextual menu and four virtual operations. The window's
// scroll members, the slide text field's model and the data browsers derive from it.

#include <cstdint>

class QMenu;
class QWidget;
class menuT;
class windowT;
struct messageT;

class controlT {
public:
    QWidget* nsid_ = nullptr;       // the control this object drives; not owned, may be null
    menuT* contextualMenu = nullptr; // owned; made on first need

    controlT() = default;
    explicit controlT(QWidget* control) : nsid_(control) {}
    // A copy drives the same control but never shares the contextual menu (only the original
    // owns and deletes it).
    controlT(const controlT& o) : nsid_(o.nsid_) {}
    controlT& operator=(const controlT& o)
    {
        nsid_ = o.nsid_;
        return *this;
    }

    // Deletes contextualMenu (its own destructor takes it off the global menu list).
    virtual ~controlT();
    // A command record addressed to the control: 270 (not supported) by default.
    virtual int64_t doCommand(messageT* msg);
    // testOnly: whether the control has a contextual menu; otherwise fills the emptied menu
    // before it opens. The default stores the mouse's screen location as the last pop-up
    // location and answers false.
    virtual bool buildContextualMenu(bool testOnly, menuT* menu);
    // Runs the command of a contextual-menu item; true when handled. Default: false.
    virtual bool menuCommand(int64_t tag);
    // An item of the control's contextual menu was chosen: menuCommand with the tag.
    virtual bool menuAction(QMenu* menu, int64_t tag);

    // The window object of the window that shows nsid_; null when there is none.
    windowT* ownerWindow() const;

    // Makes contextualMenu (a contextual menu of this control) when there is none and gives
    // its platform menu to nsid_ as the widget's context menu.
    void setupContextualMenu();
};
