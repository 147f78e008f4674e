#pragma once
// Toolbar items inserted and removed by item: an item already on the toolbar is not added
// twice, an index of -1 means the end. Main thread only.

#include <cstdint>

class QAction;
class QToolBar;

// Inserts the item at the index (-1: at the end; beyond the end: at the end); nothing when the
// item is already among the toolbar's items.
void insertItem(QToolBar* toolbar, QAction* item, int64_t index);
void appendItem(QToolBar* toolbar, QAction* item);
// Removes the item; nothing when it is not on the toolbar.
void removeItem(QToolBar* toolbar, QAction* item);
void appendOrRemoveItem(QToolBar* toolbar, QAction* item, bool append);
