#include "layout/view/LayoutViewPrintViewController.h"

#include "core/pref.h"

#include <QFormLayout>
#include <QSpinBox>

namespace {
const QString& kScaleKey()
{
    static const QString key = QStringLiteral("LayoutViewPrintViewOptionScale");
    return key;
}
} // namespace

LayoutViewPrintViewController::LayoutViewPrintViewController(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Layout"));
    auto* form = new QFormLayout(this);
    field_ = new QSpinBox;
    field_->setObjectName(QStringLiteral("scale"));
    field_->setRange(1, 1000);
    field_->setSuffix(QStringLiteral(" %"));
    const double stored = scale();
    field_->setValue(stored > 0 ? int(stored) : 100);
    form->addRow(QStringLiteral("scale"), field_);
    connect(field_, &QSpinBox::valueChanged, this, [this](int v) { setScale(double(v)); });
}

double LayoutViewPrintViewController::scale() { return Pref(kScaleKey()).doubleValue(0); }

void LayoutViewPrintViewController::setScale(double percent)
{
    Pref(kScaleKey()).setValue(percent);
    Q_EMIT scaleChanged(percent > 0 ? percent / 100.0 : 1.0);
}

QPair<QString, QString> LayoutViewPrintViewController::localizedSummaryItem() const
{
    const double s = scale();
    return {QStringLiteral("scale"), QString::number(s > 0 ? s : 100.0)};
}
