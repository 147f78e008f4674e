#pragma once
// Small control classes of the program's dialog layouts: the Copy interceptor of text fields,
// a colour well that reports clicks as actions, a scroller that leaves room for a window's tool
// panel, and a slider whose knob size can be set.

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QScrollBar>
#include <QSlider>
#include <QWidget>

class QLineEdit;

// Copy inside a text field becomes the window's copy command: Copy is passed to the window
// controller when it answers "copy:", and the field never copies text itself.
class InterceptTextViewNS : public QObject {
    Q_OBJECT
public:
    explicit InterceptTextViewNS(QWidget* field);
    // Sends copy: to the window controller of the field's window when it answers it.
    void copy();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> field_;
};

// The field editor of a text field: an InterceptTextViewNS made on first use.
namespace ActionInterceptTextFieldCellNS {
InterceptTextViewNS* fieldEditorForView(QWidget* field);
}

// A colour well whose click is an action (action: up the responder chain) instead of opening
// the colour panel.
class ColorWellNS : public QWidget {
    Q_OBJECT
public:
    explicit ColorWellNS(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& c);
    QSize sizeHint() const override { return QSize(44, 23); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QColor color_{Qt::black};
};

// A scroller of a window with tool panels: it is placed past the panel (a horizontal scroller
// moves right by the panel width and loses that width; a vertical one moves up by the panel
// height and loses that height). Frames are y-up, in the superview's coordinates.
class ScrollerNS : public QScrollBar {
    Q_OBJECT
public:
    explicit ScrollerNS(Qt::Orientation o, QWidget* parent = nullptr);
    void setFrameOrigin(QPointF origin);
    void setFrameSize(QSizeF size);
    // Asks the superview to lay out its subviews again.
    void updateNS();
    void awakeFromNib() { updateNS(); }
};

// The knob rectangle of a slider with a knob of adjustable size, grown by one point on every
// side (drawing takes it back). `knob` and `bar` are the platform's rectangles; a size of 0 or
// less means the platform's. The knob's centre travels from half the knob's own size to the
// bar's end less that half, so a knob larger than the platform's stays on the bar.
QRectF knobRectFlippedNS(const QRectF& knob, const QRectF& bar, bool vertical, double knobWidth, double knobHeight);

class SlideCellWithVariableNobSizeNS : public QSlider {
    Q_OBJECT
public:
    explicit SlideCellWithVariableNobSizeNS(Qt::Orientation o, QWidget* parent = nullptr);
    double knobWidth = 0.0;
    double knobHeight = 0.0;
    // The knob rectangle for hit testing (Qt coordinates of the slider).
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};
