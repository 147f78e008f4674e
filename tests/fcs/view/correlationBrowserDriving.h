#pragma once
// Drives a correlation window's browser as a user does: keys, double clicks on a cell, selections,
// drags and drops of top-level rows, and the contextual menus of browser and plot.
#include "fcs/view/CorrelationWindow.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "ui/menuT.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringList>
#include <QTreeView>

#include <utility>
#include <vector>

class CorrelationBrowserDriving {
protected:
    using ExtractedCorrelationWindow = qv::ExtractedCorrelationWindow;
    static QTreeView* view(ExtractedCorrelationWindow* w) { return w->browser.outlineView(); }
    static void pressKey(ExtractedCorrelationWindow* w, int key)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view(w), &e);
    }
    // A double click on a cell, as the mouse gives it.
    static void doubleClick(ExtractedCorrelationWindow* w, const QModelIndex& index)
    {
        QTreeView* v = view(w);
        v->show();
        QApplication::processEvents();
        const QPointF p = v->visualRect(index).center();
        const QPointF g = v->viewport()->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &press);
        QApplication::sendEvent(v->viewport(), &release);
        QApplication::sendEvent(v->viewport(), &dbl);
    }
    static QModelIndex indexOf(ExtractedCorrelationWindow* w, int topRow, uint32_t column = qv::kColumnName)
    {
        ListViewItem* item = w->browser.root->children().at(topRow);
        return w->browser.model()->indexForItem(item, w->browser.model()->columnOfProperty(column));
    }
    static QStringList rowNames(ExtractedCorrelationWindow* w)
    {
        QStringList names;
        for (ListViewItem* item : w->browser.root->children()) {
            qv::ResolvedRow r;
            w->resolveBrowserID(&r, item->itemID());
            names << w->rowName(r);
        }
        return names;
    }
    static void select(ExtractedCorrelationWindow* w, std::vector<int> topRows)
    {
        listT<unsigned long> ids(0, 10);
        for (int r : topRows) {
            ids.resize(ids.count() + 1, false);
            *ids.elementAt(ids.count() - 1) = w->browser.root->children().at(r)->itemID();
        }
        w->browser.selectItems(ids, 1);
    }
    // What a drag of the top-level rows carries, as the view makes it.
    static QMimeData* drag(ExtractedCorrelationWindow* w, std::vector<int> topRows)
    {
        QModelIndexList indexes;
        for (int r : topRows)
            indexes << indexOf(w, r, qv::kColumnColor);
        return w->browser.model()->mimeData(indexes);
    }
    static bool dropOnTop(ExtractedCorrelationWindow* w, const QMimeData* data, int onRow = -1)
    {
        const QModelIndex parent = onRow < 0 ? QModelIndex() : indexOf(w, onRow, qv::kColumnColor);
        const bool taken = w->browser.model()->dropMimeData(data, Qt::CopyAction, -1, -1, parent);
        qvDrainMainQueue();
        return taken;
    }
    // The titles of a contextual menu as it opens, with whether each is enabled.
    static std::vector<std::pair<QString, bool>> openMenu(controlT& control)
    {
        std::vector<std::pair<QString, bool>> items;
        if (!control.contextualMenu)
            return items;
        NSApp()->updateMenu(control.contextualMenu->nsMenu);
        for (QAction* a : control.contextualMenu->nsMenu->actions())
            items.emplace_back(a->text(), a->isEnabled());
        return items;
    }
    static QAction* menuItem(controlT& control, const QString& title)
    {
        openMenu(control);
        for (QAction* a : control.contextualMenu->nsMenu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
};
