#include "devices/view/Mirror2PconfigDialog.h"

#include "devices/Mirror2Pcontrol.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

AOMcalibrationGraphView::AOMcalibrationGraphView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aomCalibrationGraphView"));
    setMinimumSize(240, 160);
}

void AOMcalibrationGraphView::setAOMcalibrationT(const AOMcalibrationT* calibration)
{
    aom_ = calibration;
    update();
}

void AOMcalibrationGraphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1.0));
    const QRectF b(0, 0, width(), height());
    p.drawRect(b.adjusted(1, 1, -1, -1));
    const std::vector<vec2<double>> line = aomCalibrationLine(aom_, rectT<double>(b.x(), b.y(), b.width(), b.height()));
    if (line.empty())
        return;
    QPainterPath path(QPointF(line[0].x, line[0].y));
    for (size_t i = 1; i < line.size(); ++i)
        path.lineTo(line[i].x, line[i].y);
    p.drawPath(path);
}

DialogMirror2Pconfig::DialogMirror2Pconfig(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Mirror two-photon configuration"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("AOM power calibration"), this));
    graph_ = new AOMcalibrationGraphView(this);
    layout->addWidget(graph_, 1);
}

DialogMirror2Pconfig* openMirror2Pconfig()
{
    static DialogMirror2Pconfig* dialog = nullptr;
    if (!dialog)
        dialog = new DialogMirror2Pconfig;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
