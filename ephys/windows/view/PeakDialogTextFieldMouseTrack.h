#pragma once
// PeakDialogTextFieldMouseTrack: the two handle labels of the peak panel ("peak" / "range" /
// "ratio", and "base line"). A press on one starts a drag of that side of the shown window's
// selected measure, whatever lies under the mouse on the sweep view: the search window or peak
// level for the peak label, the baseline window or base level for the base label. The motion is
// measured on the sweep view, as a drag started there would be.

#include <QLabel>

class AdDialog;

class PeakDialogTextFieldMouseTrack : public QLabel {
    Q_OBJECT
public:
    explicit PeakDialogTextFieldMouseTrack(const QString& text = QString(), QWidget* parent = nullptr);

    // True for the peak side (the search window or the peak level), false for the base side.
    void setIsPeak(bool on) { isPeak_ = on; }
    bool isPeak() const { return isPeak_; }
    // The A/D window the peak panel shows, when this label stands in the peak panel; else null.
    AdDialog* ad() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool isPeak_ = false;
    bool dragging_ = false;   // this label started the tracker's drag
};
