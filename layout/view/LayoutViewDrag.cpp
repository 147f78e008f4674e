// Moved elements dragged out of the editor view: the platform's drag with the elements'
// records, their PDF picture and a PDF file for file managers.
#include "layout/view/LayoutView.h"

#include "core/saveFileCommit.h"
#include "layout/view/layoutDrawing.h"
#include "platform/files/privateFolder.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowNS.h"

#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>

#include <cmath>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

// The elements drawn at the zoom over the rectangle, on a clear ground; a text of more than
// 100000 square points stays out (a page of text would hide where the drag goes).
QImage layoutDragImage(const std::vector<LayoutElementRef>& elements, const rectT<double>& around, double zoom)
{
    const QSize size(std::max(1, int(std::ceil(std::abs(around.s.x) * zoom))),
                     std::max(1, int(std::ceil(std::abs(around.s.y) * zoom))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(zoom, zoom);
    p.translate(-around.o.x, -around.o.y);
    for (const LayoutElementRef& e : elements) {
        if (!e)
            continue;
        const rectT<double> r = e->destRect();
        if (e->flattenTag() == kLayoutTagText && std::abs(r.s.x) * std::abs(r.s.y) > 100000)
            continue;
        drawLayoutElementWithRotation(p, *e, r);
    }
    return image;
}

void runPlatformDrag(LayoutView* view, QMimeData* mime, const QPixmap& picture, const QPoint& hotSpot,
                     QPointF* endInView)
{
    auto* drag = new QDrag(view);
    drag->setMimeData(mime);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(hotSpot);
    }
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    const QPointF local = view->mapFromGlobal(QCursor::pos());
    *endInView = geomNS::viewRectFromWidget(view, QRectF(local, QSizeF(0, 0))).topLeft();
}

LayoutView::DragRunner& installedDragRunner()
{
    static LayoutView::DragRunner runner = runPlatformDrag;
    return runner;
}

// The folder the dragged PDF files go into: this user's, emptied at each drag (a file manager
// copies a dropped file at once, so only the last drag's file can still be wanted).
QString dragFileFolder()
{
    const std::string mine = privateFolderIn(QFile::encodeName(QDir::tempPath()).toStdString(),
                                             "qorvane-" + std::to_string(::getuid()));
    if (mine.empty())
        return QString();
    const std::string folder = privateFolderIn(mine, "layout-drag-" + std::to_string(::getpid()));
    if (folder.empty())
        return QString();
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
    QDir dir(path);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
    return path;
}

// A file name from the window title: no separators, no leading dots or dashes, no control
// characters.
QString dragFileName(const QString& title)
{
    QString name;
    for (const QChar c : title)
        name += (c == u'/' || c.category() == QChar::Other_Control) ? QChar(u'_') : c;
    while (!name.isEmpty() && (name.front() == u'.' || name.front() == u'-' || name.front().isSpace()))
        name.remove(0, 1);
    return (name.isEmpty() ? QStringLiteral("layout") : name) + QStringLiteral(".pdf");
}

} // namespace

void LayoutView::setDragRunner(DragRunner runner)
{
    installedDragRunner() = runner ? std::move(runner) : DragRunner(runPlatformDrag);
}

QMimeData* LayoutView::dragMimeData(const std::vector<LayoutElementRef>& elements)
{
    addElements(elements);
    const QByteArray records = elementRecordData();
    if (records.isEmpty())
        return nullptr;
    PasteboardItemNS item;
    item.setData(records, layoutElementType());
    const QByteArray pdf = layoutPdfOfElements(validatePromisedElementList());
    if (!pdf.isEmpty())
        item.setData(pdf, pbNS::PDF);
    QMimeData* mime = PasteboardNS::mimeDataForItems({item});
    const QString folder = pdf.isEmpty() ? QString() : dragFileFolder();
    if (!folder.isEmpty()) {
        const WindowNS* w = WindowNS::windowOf(this);
        QSaveFile file(QDir(folder).filePath(dragFileName(w ? w->title() : QString())));
        if (file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && commitSaveFile(file))
            mime->setUrls({QUrl::fromLocalFile(file.fileName())});
    }
    return mime;
}

void LayoutView::dragTargetsOut(const vec2<double>& leftAt, uint64_t modifierFlags)
{
    QMimeData* mime = layout_ ? dragMimeData(track_.targets) : nullptr;
    if (!mime) {
        finishTrack(track_.mouse0, modifierFlags);
        return;
    }
    // The picture travels at the view's scale, held where the mouse went down on it.
    const double zoom = layout_->zoom() > 0 ? layout_->zoom() : 1.0;
    const rectT<double> around = LayoutController::circumscribingRect(track_.targets);
    const QImage image = layoutDragImage(track_.targets, around, zoom);
    const QPoint hotSpot(int((track_.mouse0.x - around.o.x) * zoom), int((track_.mouse0.y - around.o.y) * zoom));
    QPointF end(leftAt.x, leftAt.y);
    installedDragRunner()(this, mime, image.isNull() ? QPixmap() : QPixmap::fromImage(image), hotSpot, &end);
    finishTrack(vec2<double>(end.x(), end.y()), modifierFlags);
}
