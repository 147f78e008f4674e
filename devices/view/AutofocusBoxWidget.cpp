#include "devices/view/AutofocusBoxWidget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QWidget* tagged(std::map<int, QWidget*>& controls, int tag, QWidget* w)
{
    w->setObjectName(QString::number(tag));
    controls[tag] = w;
    return w;
}

QWidget* controlOf(const std::map<int, QWidget*>& controls, int tag)
{
    const auto it = controls.find(tag);
    return it == controls.end() ? nullptr : it->second;
}

constexpr int kZeroDriftRangeLimitUm = 1000000;

// OK (1) and Cancel (2) under a dialog's fields.
void addOkCancel(QDialog* d, QVBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace

AutofocusBoxWidget::AutofocusBoxWidget(AutofocusBox* model, QGroupBox* box) : QObject(box), model_(model), box_(box)
{
    auto* grid = new QGridLayout(box);
    auto* status = static_cast<QLabel*>(tagged(controls_, 101, new QLabel(box)));
    grid->addWidget(status, 0, 0, 1, 3);
    auto button = [&](int tag, const QString& title, int row, int col) {
        auto* b = static_cast<QPushButton*>(tagged(controls_, tag, new QPushButton(title, box)));
        grid->addWidget(b, row, col);
        connect(b, &QPushButton::clicked, this, [this, tag] { model_->handleControl(tag); });
    };
    button(102, QStringLiteral("Autofocus and measure offset"), 1, 0);
    button(103, QStringLiteral("Reset offset"), 1, 1);
    button(104, QStringLiteral("Autofocus"), 1, 2);
    button(105, QStringLiteral("Config..."), 2, 2);
    button(111, QStringLiteral("?"), 3, 2);
    auto check = [&](int tag, const QString& title, int row) {
        auto* c = static_cast<QCheckBox*>(tagged(controls_, tag, new QCheckBox(title, box)));
        grid->addWidget(c, row, 0, 1, 2);
        connect(c, &QCheckBox::toggled, this, [this, tag](bool on) {
            if (!refreshing_)
                model_->handleControl(tag, on ? 1.0 : 0.0);
        });
    };
    check(106, QStringLiteral("before each full frame"), 3);
    check(107, QStringLiteral("during sequence acquisition"), 4);
    auto* interval = static_cast<QSpinBox*>(tagged(controls_, 108, new QSpinBox(box)));
    interval->setRange(0, 1000000);
    interval->setSuffix(QStringLiteral(" s"));
    grid->addWidget(interval, 4, 2);
    connect(interval, &QSpinBox::valueChanged, this, [this](int v) {
        if (!refreshing_)
            model_->handleControl(108, double(v));
    });
    auto* method = static_cast<QComboBox*>(tagged(controls_, 110, new QComboBox(box)));
    grid->addWidget(method, 2, 0, 1, 2);
    connect(method, &QComboBox::activated, this, [this, method](int index) {
        model_->handleControl(110, method->itemData(index).toDouble());
    });
    model_->controlsChanged = [this] { refresh(); };
    model_->updateControls();
    refresh();
}

AutofocusBoxWidget::~AutofocusBoxWidget()
{
    model_->controlsChanged = nullptr;
}

QWidget* AutofocusBoxWidget::control(int tag) const
{
    return controlOf(controls_, tag);
}

void AutofocusBoxWidget::refresh()
{
    refreshing_ = true;
    const AutofocusBox::Controls& c = model_->controls;
    auto* status = static_cast<QLabel*>(control(101));
    status->setText(c.status);
    status->setStyleSheet(c.statusRed ? QStringLiteral("color: red") : QStringLiteral("color: blue"));
    control(102)->setEnabled(c.runEnabled);
    control(103)->setEnabled(c.resetEnabled);
    control(104)->setEnabled(c.keepEnabled);
    control(105)->setToolTip(c.configTooltip);
    static_cast<QCheckBox*>(control(106))->setChecked(c.beforeFullFrame);
    static_cast<QCheckBox*>(control(107))->setChecked(c.duringSequence);
    static_cast<QSpinBox*>(control(108))->setValue(c.interval);
    auto* method = static_cast<QComboBox*>(control(110));
    method->clear();
    for (const AutofocusBox::MethodItem& m : c.methods) {
        method->addItem(m.title, qlonglong(m.tag));
        if (m.tag == c.selectedMethod)
            method->setCurrentIndex(method->count() - 1);
    }
    // A run greys the whole box until it ends.
    box_->setEnabled(!c.busy);
    refreshing_ = false;
}

AutofocusSearchDialog::AutofocusSearchDialog(const AutofocusBox::SearchSettings& s, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DialogAutofocusConfig"));
    setWindowTitle(QStringLiteral("Autofocus"));
    auto* layout = new QVBoxLayout(this);
    auto* matrix = static_cast<QGroupBox*>(tagged(controls_, 10, new QGroupBox(QStringLiteral("contrast area"), this)));
    matrix->setToolTip(QStringLiteral("Contrast calculation is performed in entire  subregion area in the 'full' image "
                                      "([entire sub region]) or 1/3 x 1/3 center area of it by [1/3 of the area] option."));
    auto* ml = new QVBoxLayout(matrix);
    auto* whole = new QRadioButton(QStringLiteral("entire sub region"), matrix);
    auto* third = new QRadioButton(QStringLiteral("1/3 of the area"), matrix);
    whole->setObjectName(QStringLiteral("10.1"));
    third->setObjectName(QStringLiteral("10.2"));
    ml->addWidget(whole);
    ml->addWidget(third);
    (s.region == 1 ? whole : third)->setChecked(true);
    auto* form = new QFormLayout;
    auto* starting = static_cast<QLineEdit*>(tagged(controls_, 7, new QLineEdit(QString::asprintf("%.1f", s.startingRange), this)));
    starting->setToolTip(QStringLiteral("Best contrast focus point is searched by scanning ±[starting search range] from the current position"));
    auto* minimal = static_cast<QLineEdit*>(tagged(controls_, 9, new QLineEdit(QString::asprintf("%.1f", s.minimalRange), this)));
    minimal->setToolTip(QStringLiteral("The scanning range is narrowed to find the largest contrast point until reaching the "
                                       "scanning range is narrower than this [allowable minimal range]."));
    form->addRow(QStringLiteral("starting search range"), starting);
    form->addRow(QStringLiteral("allowable minimal range"), minimal);
    layout->addWidget(matrix);
    layout->addLayout(form);
    addOkCancel(this, layout);
}

QWidget* AutofocusSearchDialog::control(int tag) const
{
    return controlOf(controls_, tag);
}

AutofocusBox::SearchSettings AutofocusSearchDialog::settings() const
{
    AutofocusBox::SearchSettings s;
    s.region = findChild<QRadioButton*>(QStringLiteral("10.1"))->isChecked() ? 1 : 2;
    // Text that is not a number reads as NaN, which the box model refuses.
    bool ok = false;
    s.startingRange = static_cast<QLineEdit*>(control(7))->text().trimmed().toDouble(&ok);
    if (!ok)
        s.startingRange = NAN;
    s.minimalRange = static_cast<QLineEdit*>(control(9))->text().trimmed().toDouble(&ok);
    if (!ok)
        s.minimalRange = NAN;
    return s;
}

AutofocusZeroDriftDialog::AutofocusZeroDriftDialog(AutofocusBox& box, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DialogAutofocusConfig zdc"));
    setWindowTitle(QStringLiteral("Autofocus (ZDC)"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* objective = static_cast<QComboBox*>(tagged(controls_, 10, new QComboBox(this)));
    objective->setToolTip(QStringLiteral("Parameter index for each objective can be chosen."));
    for (const AutofocusBox::Objective& o : AutofocusBox::zeroDriftObjectives())
        objective->addItem(QString::fromLatin1(o.title), qlonglong(o.table));
    // The first objective of the stored table index (several share one); none for another index.
    objective->setCurrentIndex(objective->findData(qlonglong(AutofocusBox::zeroDriftTable())));
    connect(objective, &QComboBox::activated, this,
            [&box, objective](int index) { box.chooseObjective(objective->itemData(index).toLongLong()); });
    // The ranges are whole micrometres; the unit takes them in 0.01 µm, so the fields stop well
    // before that could leave a 32-bit number.
    auto rangeField = [this](int tag, int64_t stored, const QString& tip) {
        auto* f = static_cast<QSpinBox*>(tagged(controls_, tag, new QSpinBox(this)));
        f->setRange(0, kZeroDriftRangeLimitUm);
        f->setSuffix(QStringLiteral(" µm"));
        f->setValue(int(std::clamp<int64_t>(stored, 0, kZeroDriftRangeLimitUm)));
        f->setToolTip(tip);
        return f;
    };
    QSpinBox* up = rangeField(7, AutofocusBox::upwardSearchRange(), QStringLiteral("autofocus search upto this distance."));
    QSpinBox* down =
        rangeField(9, AutofocusBox::downwardSearchRange(), QStringLiteral("autofocus search downto this distance."));
    form->addRow(QStringLiteral("objective"), objective);
    form->addRow(QStringLiteral("search up"), up);
    form->addRow(QStringLiteral("search down"), down);
    layout->addLayout(form);
    addOkCancel(this, layout);
}

QWidget* AutofocusZeroDriftDialog::control(int tag) const
{
    return controlOf(controls_, tag);
}

int64_t AutofocusZeroDriftDialog::upwardRange() const { return static_cast<QSpinBox*>(control(7))->value(); }

int64_t AutofocusZeroDriftDialog::downwardRange() const { return static_cast<QSpinBox*>(control(9))->value(); }

statusT AutofocusConfigShower::searchDialog(AutofocusBox::SearchSettings& settings)
{
    AutofocusSearchDialog d(settings, QApplication::activeWindow());
    if (d.exec() != QDialog::Accepted)
        return kErrCancel;
    settings = d.settings();
    return kNoErr;
}

statusT AutofocusConfigShower::zeroDriftDialog(AutofocusBox& box)
{
    AutofocusZeroDriftDialog d(box, QApplication::activeWindow());
    if (d.exec() != QDialog::Accepted)
        return kErrCancel;
    box.setZeroDriftSearchRanges(d.upwardRange(), d.downwardRange());
    return kNoErr;
}
