#include "ui/controlT.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/menuT.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

controlT::~controlT()
{
    delete contextualMenu;
    contextualMenu = nullptr;
}

int64_t controlT::doCommand(messageT*)
{
    return 270;
}

bool controlT::buildContextualMenu(bool, menuT*)
{
    const QPointF p = ApplicationNS::exists() ? NSApp()->mouseLocation() : QPointF();
    gLastPopupLocation[0] = p.x();
    gLastPopupLocation[1] = p.y();
    return false;
}

bool controlT::menuCommand(int64_t)
{
    return false;
}

bool controlT::menuAction(QMenu*, int64_t tag)
{
    return menuCommand(tag);
}

windowT* controlT::ownerWindow() const
{
    if (!nsid_)
        return nullptr;
    WindowNS* w = WindowNS::windowOf(nsid_);
    return w ? windowtOf(w) : nullptr;
}

void controlT::setupContextualMenu()
{
    if (!contextualMenu) {
        contextualMenu = new menuT;
        contextualMenu->createContextual(this);
    }
    if (nsid_ && contextualMenu->nsMenu) {
        QMenu* menu = contextualMenu->nsMenu;
        nsid_->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::disconnect(nsid_, &QWidget::customContextMenuRequested, nullptr, nullptr);
        // The menu's aboutToShow brings it up to date (its own menuNeedsUpdate) as it opens.
        QObject::connect(nsid_, &QWidget::customContextMenuRequested, menu,
                         [menu](const QPoint&) { menu->popup(QCursor::pos()); });
    }
}
