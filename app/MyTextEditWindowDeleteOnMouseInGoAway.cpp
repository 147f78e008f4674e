#include "app/MyTextEditWindowDeleteOnMouseInGoAway.h"

#include "platform/dispatch/qvDispatch.h"

void MyTextEditWindowDeleteOnMouseInGoAway::requestClose()
{
    if (isSavePanelRunning())
        return;   // the panel's end decides
    if (askSaveChanges(true) == 257)
        return;
    if (isSavePanelRunning()) {
        closeWhenPanelEnds_ = true;
        return;
    }
    closeAndDelete();
}

void MyTextEditWindowDeleteOnMouseInGoAway::beginSavePanel(std::function<void(const QUrl&)> done)
{
    MyTextEditWindow::beginSavePanel([this, done](const QUrl& url) {
        done(url);
        if (!closeWhenPanelEnds_)
            return;
        closeWhenPanelEnds_ = false;
        // Closed only when the text was saved; a cancelled panel keeps the window and its text.
        if (!isDirty_)
            closeAndDelete();
    });
}

void MyTextEditWindowDeleteOnMouseInGoAway::closeAndDelete()
{
    windowT::hide();
    dispatch_async(dispatch_get_main_queue(), [this] { delete this; });
}
