// The editor view's named actions (Edit and Layout menus) and the rules that enable them.
#include "layout/view/LayoutView.h"

#include "platform/gui/ApplicationNS.h"
#include "layout/LayoutElementGroup.h"

#include <QAction>
#include <QTextCursor>
#include <QTextEdit>

namespace {
bool locked(const LayoutElementRef& e) { return e->gracePeriodForDizirezExpired(); }
} // namespace

const std::vector<std::string_view>& LayoutView::actions()
{
    static const std::vector<std::string_view> list = {
        "appendToFrontLayout:", "zoomDialog:", "toFront:", "toBack:", "alignLeft:", "alignRight:", "alignTop:",
        "alignBottom:", "horizRegularInterval:", "vertRegularInterval:", "copy:", "cut:", "paste:", "duplicate:",
        "selectAll:", "deSelectAll:", "clear:", "undo:", "redo:", "save:", "saveAs:", "group:", "ungroup:",
        "deleteBackward:", "print:", "pencilAction:"};
    return list;
}

bool LayoutView::respondsToAction(std::string_view action) const
{
    for (std::string_view a : actions())
        if (a == action)
            return true;
    return ViewNS::respondsToAction(action);
}

void LayoutView::performAction(std::string_view a, QObject* sender)
{
    if (!layout_)
        return;
    if (!validateAction(a) && a != "paste:")
        return; // a shortcut of a disabled item does nothing
    if (a == "appendToFrontLayout:")
        return; // a layout does not append itself to a layout
    const bool textEditing = editingText_ && textEditor_ && textEditor_->isVisible() &&
                             (a == "paste:" || textEditor_->textCursor().hasSelection());
    if (a == "zoomDialog:")
        zoomDialog();
    else if (a == "toFront:")
        toBackOrFront_(true);
    else if (a == "toBack:")
        toBackOrFront_(false);
    else if (a == "alignLeft:")
        layout_->alignLeft();
    else if (a == "alignRight:")
        layout_->alignRight();
    else if (a == "alignTop:")
        layout_->alignTop();
    else if (a == "alignBottom:")
        layout_->alignBottom();
    else if (a == "horizRegularInterval:")
        layout_->horizRegularInterval();
    else if (a == "vertRegularInterval:")
        layout_->vertRegularInterval();
    else if (textEditing && (a == "copy:" || a == "cut:" || a == "paste:")) {
        // A text being typed takes the clipboard commands, except copy and cut with nothing
        // selected in it: those act on the element.
        if (a == "paste:")
            textEditor_->paste();
        else if (a == "copy:")
            textEditor_->copy();
        else
            textEditor_->cut();
    } else if (a == "copy:")
        copy();
    else if (a == "cut:")
        cut();
    else if (a == "paste:")
        paste();
    else if (a == "duplicate:")
        duplicate();
    else if (a == "selectAll:")
        selectAll();
    else if (a == "deSelectAll:")
        deSelectAll();
    else if (a == "clear:")
        clear();
    else if (a == "undo:")
        undo();
    else if (a == "redo:")
        redo();
    else if (a == "save:" || a == "saveAs:") {
        const QUrl url = (a == "save:" && layout_->isFileValid()) ? layout_->url() : QUrl();
        const statusT st = layout_->save(url, false, false);
        // A save to a known location that failed is shown (the panel shows its own failures).
        if (st != 0 && !url.isEmpty())
            alertErrorCode(st);
    } else if (a == "group:") {
        std::vector<LayoutElementRef> list;
        for (const LayoutElementRef& e : selectedElements())
            if (!locked(e))
                list.push_back(e);
        group_(list);
    } else if (a == "ungroup:") {
        for (const LayoutElementRef& e : selectedElements())
            if (e->flattenTag() == kLayoutTagGroup) {
                ungroup_(e);
                break;
            }
    } else if (a == "print:") {
        print();
    } else if (a == "pencilAction:") {
        pencilAction();
    } else if (a == "deleteBackward:") {
        removeSelectedElements();
    } else {
        ViewNS::performAction(a, sender);
        return;
    }
    ViewNS::setNeedsDisplay(true);
}

bool LayoutView::validateAction(std::string_view a) const
{
    if (!layout_)
        return false;
    const std::vector<LayoutElementRef> sel = selectedElements();
    const size_t n = sel.size();
    const size_t count = layout_->elements().size();
    if (a == "appendToFrontLayout:")
        return false;
    if (a == "copy:" || a == "cut:" || a == "duplicate:" || a == "deSelectAll:" || a == "deleteBackward:")
        return n > 0;
    if (a == "paste:" || a == "zoomDialog:" || a == "pencilAction:")
        return true;
    if (a == "selectAll:" || a == "clear:" || a == "save:" || a == "saveAs:" || a == "print:")
        return count > 0;
    if (a == "undo:")
        return layout_->undoManager().canUndo();
    if (a == "redo:")
        return layout_->undoManager().canRedo();
    if (a == "toFront:" || a == "toBack:")
        return n > 0 && count >= 2;
    if (a == "alignLeft:" || a == "alignRight:" || a == "alignTop:" || a == "alignBottom:" ||
        a == "horizRegularInterval:" || a == "vertRegularInterval:" || a == "group:")
        return n >= 2;
    if (a == "ungroup:")
        return n > 0 && sel.front()->flattenTag() == kLayoutTagGroup;
    return false;
}

bool LayoutView::validateMenuItem(QAction* item)
{
    const QByteArray a = ApplicationNS::itemAction(item);
    const std::string_view sv(a.constData(), size_t(a.size()));
    for (std::string_view own : actions())
        if (own == sv)
            return validateAction(sv);
    return ViewNS::validateMenuItem(item);
}
