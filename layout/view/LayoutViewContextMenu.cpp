// The editor view's context menu: adding shapes and date or time stamps at the point where it
// opened, deleting, arranging and grouping.
#include "layout/view/LayoutView.h"

#include "core/openSources.h"
#include "ui/exportSavePanel.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementDraw.h"
#include "layout/view/LayoutLineFormatDialog.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/layoutDrawing.h"
#include "platform/files/tempBeside.h"
#include "ui/ModalDialogNS.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <unistd.h>

namespace {
struct AddItem {
    const char* title;
    int tag;
};
constexpr AddItem kAddItems[] = {{"line", 1},  {"right arrow", 2}, {"double arrow", 3},   {"box", 4},
                                 {"circle", 5}, {"date and time", 10}, {"date", 11}, {"time", 12}};
} // namespace

void LayoutView::contextMenuEvent(QContextMenuEvent* e)
{
    const QPointF v = geomNS::viewRectFromWidget(this, QRectF(QPointF(e->pos()), QSizeF(0, 0))).topLeft();
    if (QMenu* m = contextMenuAt(vec2<double>(v.x(), v.y())))
        m->popup(e->globalPos());
}

QMenu* LayoutView::contextMenuAt(const vec2<double>& p)
{
    if (!layout_)
        return nullptr;
    contextualMenuPoint_ = p;
    if (!contextMenu_)
        contextMenu_ = new QMenu(this);
    QMenu* m = contextMenu_;
    m->clear();
    const LayoutElementRef e = layout_->whichElement(p, 3);
    const size_t n = selectedElements().size();
    const size_t count = layout_->elements().size();

    QMenu* add = m->addMenu(QStringLiteral("add"));
    for (const AddItem& it : kAddItems) {
        const int tag = it.tag;
        add->addAction(QString::fromLatin1(it.title), this, [this, tag] { handleContextualMenu(tag); });
    }
    m->addSeparator();
    QAction* del = m->addAction(QStringLiteral("delete"), this, [this] {
        selectElementsOnContextualMenu(ApplicationNS::exists() ? NSApp()->currentModifierFlags() : 0);
        removeSelectedElements();
    });
    del->setEnabled(e != nullptr);

    QMenu* arrange = m->addMenu(QStringLiteral("arrange"));
    arrange->setEnabled(e && n >= 2);
    const struct {
        const char* title;
        const char* action;
    } arrangeItems[] = {{"align Left", "alignLeft:"},
                        {"align Right", "alignRight:"},
                        {"align Top", "alignTop:"},
                        {"align Bottom", "alignBottom:"},
                        {"Horiz. regular interval", "horizRegularInterval:"},
                        {"Vert. regular interval", "vertRegularInterval:"},
                        {"group", "group:"}};
    for (const auto& it : arrangeItems) {
        const std::string_view action = it.action;
        QAction* a = arrange->addAction(QString::fromLatin1(it.title), this,
                                        [this, action] { performAction(action, nullptr); });
        a->setEnabled(e && n >= 2);
    }
    QAction* ungroup = m->addAction(QStringLiteral("ungroup"), this, [this] {
        ungroup_(layout_ ? layout_->whichElement(contextualMenuPoint_, 0) : nullptr);
        ViewNS::setNeedsDisplay(true);
    });
    ungroup->setEnabled(e && e->flattenTag() == kLayoutTagGroup);
    QAction* front = m->addAction(QStringLiteral("to Front"), this, [this] { toBackOrFront_(true); });
    QAction* back = m->addAction(QStringLiteral("to Back"), this, [this] { toBackOrFront_(false); });
    front->setEnabled(e && count >= 2);
    back->setEnabled(e && count >= 2);
    m->addSeparator();
    QAction* exp = m->addAction(QStringLiteral("export..."), this, [this] {
        doExport(ApplicationNS::exists() ? NSApp()->currentModifierFlags() : 0);
    });
    exp->setEnabled(count >= 1);
    // A hidden toolbar has no context menu of its own to bring it back.
    if (LayoutWindowController* c = layoutWindowController(); c && !c->isToolbarVisible()) {
        m->addSeparator();
        m->addAction(QStringLiteral("show toolbar"), this, [this] {
            if (LayoutWindowController* again = layoutWindowController())
                again->showHideToolbar();
        });
    }
    // A line under the mouse puts its format dialog at the top of the menu.
    if (const LayoutElementRef under = layout_->whichElement(p, 5); under && under->flattenTag() == kLayoutTagLine) {
        const auto line = std::static_pointer_cast<LayoutElementLine>(under);
        QAction* format = new QAction(QStringLiteral("line format..."), m);
        connect(format, &QAction::triggered, this, [this, line] {
            LayoutLineFormatDialog::run(line, [this] { ViewNS::setNeedsDisplay(true); }, window());
        });
        m->insertAction(m->actions().isEmpty() ? nullptr : m->actions().front(), format);
    }
    return m;
}

namespace {
LayoutView::ExportPanelChooser& exportPanelChooser()
{
    static LayoutView::ExportPanelChooser chooser;
    return chooser;
}
} // namespace

void LayoutView::setExportPanelChooser(ExportPanelChooser chooser) { exportPanelChooser() = std::move(chooser); }

void LayoutView::doExport(uint64_t modifierFlags)
{
    if (!layout_ || layout_->elements().empty())
        return;
    selectElementsOnContextualMenu(modifierFlags);
    const std::vector<LayoutElementRef> chosen = selectedElements();
    QString extension = QStringLiteral("pdf");
    QString name;
    if (chosen.size() == 1) {
        extension = chosen.front()->defaultExportPathExtension();
        if (auto* image = dynamic_cast<LayoutElementImage*>(chosen.front().get()))
            name = image->filename();
    }
    if (name.isEmpty())
        name = QFileInfo(layout_->url().path()).fileName();
    // A layout never saved is offered as it is titled (and as its own save panel names it),
    // rather than as the hidden file of the extension alone.
    if (name.isEmpty())
        name = QStringLiteral("untitled");
    QUrl target;
    if (exportPanelChooser()) {
        target = exportPanelChooser()(this, extension, name);
    } else {
        // An element's own picture file is offered under the export's extension, and the file a
        // window was read from is refused.
        ExportSavePanel panel(window(), QStringLiteral("export"), QString(), extension);
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("export"));
        panel.setNameFilter(QStringLiteral("%1 (*.%1)").arg(extension));
        panel.selectFile(QFileInfo(exportNameBeside(name, extension)).fileName());
        if (panel.exec() == QDialog::Accepted && !panel.selectedUrls().isEmpty())
            target = panel.selectedUrls().front();
    }
    if (target.isEmpty())
        return;
    if (const statusT st = exportElements(chosen, target); st != 0) {
        // A refusal says why; any other failure is a save error.
        if (st != kErrMessage)
            errorMessageText(QStringLiteral("file save error!"));
        alertErrorCode(kErrMessage);
    }
    ViewNS::setNeedsDisplay(true);
}

statusT LayoutView::exportElements(const std::vector<LayoutElementRef>& elements, const QUrl& url)
{
    if (!layout_ || !url.isLocalFile())
        return kErrGeneral;
    if (const statusT st = refuseOpenSource(url.toLocalFile()))
        return st;
    if (elements.empty())
        return exportToPDF(url, false);
    if (elements.size() == 1 && elements.front()->exportToFile(url) == 0)
        return 0;
    // The PDF picture of the elements, under the name and type already chosen; it replaces what
    // lies there only once it is written whole.
    const QByteArray pdf = layoutPdfOfElements(elements);
    if (pdf.isEmpty())
        return kErrGeneral;
    const std::string path = url.toLocalFile().toStdString();
    std::string aside;
    const int fd = openTempBeside(path, &aside);
    if (fd < 0)
        return kErrDiskFull;
    qsizetype done = 0;
    while (done < pdf.size()) {
        const ssize_t n = ::write(fd, pdf.constData() + done, size_t(pdf.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    const bool ok = done == pdf.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(aside.c_str(), path.c_str()) != 0) {
        ::unlink(aside.c_str());
        return kErrDiskFull;
    }
    return 0;
}

void LayoutView::selectElementsOnContextualMenu(uint64_t modifierFlags)
{
    if (!layout_)
        return;
    if (!(modifierFlags & modNS::Shift))
        deSelectAll();
    if (LayoutElementRef e = layout_->whichElement(contextualMenuPoint_, 0))
        e->setSelected(true);
}

QMenu* LayoutView::addMenu()
{
    auto* m = new QMenu(this);
    for (const AddItem& it : kAddItems) {
        const int tag = it.tag;
        m->addAction(QString::fromLatin1(it.title), this, [this, tag] { addAtVisibleCentre(tag); });
    }
    return m;
}

void LayoutView::addAtVisibleCentre(int tag)
{
    if (!layout_)
        return;
    // The visible rectangle is in the view's own (layout) coordinates already, at every zoom.
    const QPointF c = visibleRectNS().center();
    addShapeAt(tag, vec2<double>(c.x(), c.y()));
}

void LayoutView::handleContextualMenu(int tag) { addShapeAt(tag, contextualMenuPoint_); }

void LayoutView::addShapeAt(int tag, const vec2<double>& p)
{
    if (!layout_)
        return;
    switch (tag) {
    case 1:
        layout_->addLineAt(p);
        break;
    case 2:
        layout_->addRightArrowAt(p);
        break;
    case 3:
        layout_->addBothArrowAt(p);
        break;
    case 4:
        layout_->addBoxAt(p);
        break;
    case 5:
        layout_->addCircleAt(p);
        break;
    case 10:
        layout_->addDateTimeAt(p);
        break;
    case 11:
        layout_->addDateAt(p);
        break;
    case 12:
        layout_->addTimeAt(p);
        break;
    default:
        return;
    }
    adjustFrameSize();
    ViewNS::setNeedsDisplay(true);
}
