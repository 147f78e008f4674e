#include "ui/toolbarExt.h"

#include <QAction>
#include <QToolBar>

void insertItem(QToolBar* toolbar, QAction* item, int64_t index)
{
    if (!toolbar || !item)
        return;
    const QList<QAction*> items = toolbar->actions();
    if (items.contains(item))
        return;
    if (index < 0 || index >= items.size())
        toolbar->addAction(item);
    else
        toolbar->insertAction(items.at(static_cast<qsizetype>(index)), item);
}

void appendItem(QToolBar* toolbar, QAction* item)
{
    insertItem(toolbar, item, -1);
}

void removeItem(QToolBar* toolbar, QAction* item)
{
    if (toolbar && item && toolbar->actions().contains(item))
        toolbar->removeAction(item);
}

void appendOrRemoveItem(QToolBar* toolbar, QAction* item, bool append)
{
    if (append)
        appendItem(toolbar, item);
    else
        removeItem(toolbar, item);
}
