#pragma once
// The 3-D view items open the view's settings first: the dialog shown, and its OK pressed as the
// user presses it.

#include "app/BioImageWindow.h"
#include "app/view3dGlue.h"
#include "ui/messageT.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/View3dSettingsDialog.h"
#include "view3d/view/StackSurfaceDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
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

// The time stack's analysis settings, asked after the view's settings, when they are shown.
inline StackSurfaceDialog* shownAnalysisSettings()
{
    QCoreApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<StackSurfaceDialog*>(top); d && d->isVisible())
            return d;
    return nullptr;
}

// Presses OK (or Cancel) in the shown analysis settings; false when none is shown.
inline bool answerAnalysisSettings(bool ok)
{
    StackSurfaceDialog* d = shownAnalysisSettings();
    auto* box = d ? d->findChild<QDialogButtonBox*>() : nullptr;
    if (!box)
        return false;
    box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    return true;
}

// Chooses a 3-D view item of the image window's option menu and presses OK in its settings: the
// image's 3-D view, or null when any step fails.
inline BioImageOpenGL* openView3dByItem(BioImageWindow* w, int64_t item)
{
    messageT record{31030, item, 0, nullptr};
    if (!w || w->doCommand(&record) != 0 || !acceptView3dSettings())
        return nullptr;
    // A time stack asks for its analysis settings next.
    if (item == 4090 && !answerAnalysisSettings(true))
        return nullptr;
    return view3dOfImageIfMade(w->image);
}
