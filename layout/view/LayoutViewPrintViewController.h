#pragma once
// The layout's print-panel accessory: the user's print scale in per cent, kept in the preference
// "LayoutViewPrintViewOptionScale" (0, the default, prints at full size like 100), and the
// summary line the panel shows for it.

#include <QPair>
#include <QString>
#include <QWidget>

class QSpinBox;

class LayoutViewPrintViewController : public QWidget {
    Q_OBJECT
public:
    explicit LayoutViewPrintViewController(QWidget* parent = nullptr);

    // The stored scale in per cent (0 when none was chosen).
    static double scale();
    // Stores the scale (the print of the running panel follows it).
    void setScale(double percent);
    // ("scale", the scale that will print, in per cent).
    QPair<QString, QString> localizedSummaryItem() const;
    QSpinBox* scaleField() const { return field_; }

Q_SIGNALS:
    void scaleChanged(double factor);

private:
    QSpinBox* field_ = nullptr;
};
