#pragma once
// The contextual menu of a controlT: its own delegate, and the target of its items. Before it
// opens it is emptied and the control fills it (controlT::buildContextualMenu); a chosen item
// goes to the control first (controlT::menuAction) and, when the control does not handle it,
// to the application delegate's actionMenu:.

#include <QMenu>

#include "platform/gui/ResponderNS.h"

class controlT;

class ContextualMenuForControlNS : public QMenu, public ResponderNS, public MenuDelegateNS {
    Q_OBJECT
public:
    explicit ContextualMenuForControlNS(controlT* control = nullptr);

    controlT* control() const { return control_; }
    void setControl(controlT* c) { control_ = c; }

    // MenuDelegateNS: empties the menu and its object's tags, then lets the control fill it.
    void menuNeedsUpdate(QMenu* menu) override;
    // ResponderNS: answers "actionMenu:".
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    // An item was chosen.
    void actionMenu(QAction* item);

private:
    controlT* control_ = nullptr; // not owned
};
