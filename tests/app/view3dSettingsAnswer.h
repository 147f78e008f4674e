#pragma once
// The 3-D view items open the view's settings first: the dialog shown, and its OK pressed as the
// user presses it.

#include "view3d/view/View3dSettingsDialog.h"

#include <QApplication>
#include <QPushButton>

inline View3dSettingsDialog* shownView3dSettings()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<View3dSettingsDialog*>(top); d && d->isVisible())
            return d;
    return nullptr;
}

inline bool acceptView3dSettings()
{
    View3dSettingsDialog* d = shownView3dSettings();
    if (!d)
        return false;
    d->button(1)->click();
    return true;
}
