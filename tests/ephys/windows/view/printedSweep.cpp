#include "tests/ephys/windows/view/printedSweep.h"

#include "ephys/windows/view/AdGraphView.h"
#include "platform/gui/GraphicsContextNS.h"

#include <QPainter>

namespace adprint {

QImage printedImage(AdGraphView* view)
{
    const QRectF b = view->bounds();
    QImage img(int(b.width()), int(b.height()), QImage::Format_RGB32);
    img.fill(Qt::gray);
    QPainter p(&img);
    view->renderInto(p, GraphicsContextNS::Destination::Printer, b);
    p.end();
    return img;
}

} // namespace adprint
