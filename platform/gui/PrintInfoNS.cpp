#include "platform/gui/PrintInfoNS.h"

#include <QDialog>
#include <QImage>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

std::optional<QPageLayout>& stored()
{
    static std::optional<QPageLayout> layout;
    return layout;
}

QPageLayout systemDefault()
{
    // Asked once: asking the print system for its default printer can take a while.
    static const QPageLayout layout = [] {
        QPageLayout l = QPrinter(QPrinter::HighResolution).pageLayout();
        if (!l.isValid())
            l = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
        return l;
    }();
    return layout;
}

} // namespace

QPageLayout PrintInfoNS::sharedPageLayout() { return stored() ? *stored() : systemDefault(); }

void PrintInfoNS::setSharedPageLayout(const QPageLayout& layout)
{
    if (layout.isValid())
        stored() = layout;
    else
        stored().reset();
}

void PrintInfoNS::startFromSharedPageLayout(QPrinter& printer)
{
    const QPageLayout layout = sharedPageLayout();
    if (printer.setPageLayout(layout))
        return;
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
}

bool PrintInfoNS::runPageLayout(QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    startFromSharedPageLayout(printer);
    QPageSetupDialog panel(&printer, parent);
    if (panel.exec() != QDialog::Accepted)
        return false;
    setSharedPageLayout(printer.pageLayout());
    return true;
}

QRectF PrintInfoNS::viewPrintPlacement(const QSizeF& size, const QRectF& area)
{
    if (!(size.width() > 0) || !(size.height() > 0) || !(area.width() > 0) || !(area.height() > 0))
        return QRectF(area.center(), QSizeF(0, 0));
    const double scale = std::min({1.0, area.width() / size.width(), area.height() / size.height()});
    const QSizeF placed(size.width() * scale, size.height() * scale);
    return QRectF(area.x() + (area.width() - placed.width()) / 2, area.y() + (area.height() - placed.height()) / 2,
                  placed.width(), placed.height());
}

bool PrintInfoNS::printView(QWidget* view, QPagedPaintDevice& device)
{
    if (!view || view->width() <= 0 || view->height() <= 0)
        return false;
    // Drawn at twice its pixels first: a widget drawn straight onto a printer is drawn through a
    // picture of screen resolution anyway, and this one keeps small text legible on paper.
    constexpr int kPixelsPerPoint = 2;
    QImage picture(view->size() * kPixelsPerPoint, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(kPixelsPerPoint);
    picture.fill(Qt::white);
    view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // The painter's origin is the printable area's top left, in device units.
    const double perPointX = device.logicalDpiX() / 72.0, perPointY = device.logicalDpiY() / 72.0;
    const QRect port = painter.viewport();
    const QRectF area(0, 0, port.width() / perPointX, port.height() / perPointY);
    const QRectF at = viewPrintPlacement(QSizeF(view->size()), area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(at.x() * perPointX, at.y() * perPointY, at.width() * perPointX, at.height() * perPointY),
                      picture);
    return painter.end();
}

bool PrintInfoNS::runPrintPanelForView(QWidget* view)
{
    if (!view)
        return true;
    QPrinter printer(QPrinter::HighResolution);
    // The job starts from the page set-up; the panel's own changes hold for this print only.
    startFromSharedPageLayout(printer);
    QPrintDialog panel(&printer, view->window());
    if (panel.exec() != QDialog::Accepted)
        return true;
    return printView(view, printer);
}
