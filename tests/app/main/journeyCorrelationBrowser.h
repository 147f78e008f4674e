#pragma once
// The browser of a correlation file's window as the journeys reach it: the file opened with
// File › Open, its rows found by name and one of them clicked.
#include "tests/app/main/journey.h"

#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"
#include "ui/MyDataBrowser.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace correlationBrowser {

// Starts the program and opens the correlation file at `path` with File › Open; waits for its
// window, titled with the file's name, and answers that title.
inline QString startAndOpen(const QString& path)
{
    using namespace journey;
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QFileInfo(path).fileName();
    waitWindow(title);
    return title;
}

// The browser of the correlation window titled `title` (main thread).
inline QTreeView* browserOf(const QString& title)
{
    for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows())
        if (w->window() && w->window()->title() == title && w->browser.outlineView())
            return w->browser.outlineView();
    return nullptr;
}

// The column of the row names in that browser (main thread).
inline int nameColumn(const QString& title)
{
    for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows())
        if (w->window() && w->window()->title() == title && w->browser.model())
            return std::max(w->browser.model()->columnOfProperty(qv::kColumnName), 0);
    return 0;
}

// The row named `name` of that browser, depth first (main thread).
inline QModelIndex rowNamed(const QString& title, const QString& name)
{
    QTreeView* v = browserOf(title);
    if (!v || !v->model())
        return {};
    QAbstractItemModel* m = v->model();
    const int col = nameColumn(title);
    std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) -> QModelIndex {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex at = m->index(r, 0, parent);
            if (m->index(r, col, parent).data(Qt::DisplayRole).toString() == name)
                return at;
            if (const QModelIndex found = walk(at); found.isValid())
                return found;
        }
        return {};
    };
    return walk(QModelIndex());
}

// Clicks the row named `name` and waits until it alone is chosen; returns where it was clicked.
inline QPoint chooseRow(const QString& title, const QString& name)
{
    using namespace journey;
    step(QStringLiteral("the row %1 clicked in the browser").arg(name));
    waitFor(QStringLiteral("the browser's rows"), [&] {
        return onMain([&] {
            QTreeView* v = browserOf(title);
            return v && v->model() && v->model()->rowCount() > 0;
        });
    });
    step(QStringLiteral("rows: ") + onMain([&] {
             QStringList names;
             QTreeView* v = browserOf(title);
             QAbstractItemModel* m = v->model();
             const int col = nameColumn(title);
             std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
                 for (int r = 0; r < m->rowCount(parent); ++r) {
                     const QModelIndex at = m->index(r, 0, parent);
                     names << m->index(r, col, parent).data(Qt::DisplayRole).toString();
                     walk(at);
                 }
             };
             walk(QModelIndex());
             return names.join(QStringLiteral(", "));
         }));
    waitFor(QStringLiteral("the row ") + name, [&] { return onMain([&] { return rowNamed(title, name).isValid(); }); });
    const QPoint at = onMain([&] {
        QTreeView* v = browserOf(title);
        const QModelIndex row = rowNamed(title, name);
        const QModelIndex i = row.siblingAtColumn(nameColumn(title));
        v->scrollTo(i);
        return v->visualRect(i).center();
    });
    clickAt([title] { return browserOf(title)->viewport(); }, at);
    waitFor(QStringLiteral("the row ") + name + QStringLiteral(" chosen"), [&] {
        return onMain([&] {
            QTreeView* v = browserOf(title);
            const QModelIndexList rows = v && v->selectionModel() ? v->selectionModel()->selectedRows() : QModelIndexList();
            return rows.size() == 1 && rows.front() == rowNamed(title, name);
        });
    });
    return at;
}

} // namespace correlationBrowser
