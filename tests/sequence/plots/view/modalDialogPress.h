#pragma once
// Drives a plot dialog through its real modal loop: once the loop runs, `edit` gets the shown
// dialog of type D and its item `item` (1 OK, 2 Cancel) is pressed. Set up before the call
// that runs the dialog; *seen tells whether it showed.

#include "platform/gui/WindowNS.h"
#include "ui/wincNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <functional>

template <class D>
void whenDialogShows(std::function<void(D&)> edit, int item, bool* seen) {
  QTimer::singleShot(0, [edit, item, seen] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* w = qobject_cast<WindowNS*>(top);
      auto* d = w && w->isVisible() ? dynamic_cast<D*>(windowtOf(w)) : nullptr;
      if (!d) continue;
      *seen = true;
      if (edit) edit(*d);
      if (auto* b = qobject_cast<QAbstractButton*>(d->viewWithTag(item))) b->click();
      return;
    }
  });
}
