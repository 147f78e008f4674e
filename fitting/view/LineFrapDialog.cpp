#include "fitting/view/LineFrapDialog.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool frapChecked(const QWidget* w)
{
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isChecked();
}

} // namespace

LineFrapDialog::LineFrapDialog(SeqImageOnDisk* image, const LineFrapSettings& s, QWidget* parent)
    : QDialog(parent), image_(image), start_(s)
{
    setWindowTitle(QStringLiteral("line FRAP analysis"));
    setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(this);
    const bool oneFrame = !image || image->frameCount <= 1;
    auto* seqMode = new QRadioButton(QStringLiteral("image sequence"), this);
    auto* scanMode = new QRadioButton(QStringLiteral("line scan"), this);
    auto* group = new QButtonGroup(this);
    group->addButton(seqMode, 1);
    group->addButton(scanMode, 2);
    (s.frameMode && !oneFrame ? seqMode : scanMode)->setChecked(true);
    seqMode->setEnabled(!oneFrame);
    scanMode->setEnabled(!oneFrame);
    controls_[201] = seqMode;
    controls_[202] = scanMode;
    form->addRow(seqMode, scanMode);
    auto check = [&](int tag, const QString& title, bool on) {
        auto* c = new QCheckBox(title, this);
        c->setChecked(on);
        controls_[tag] = c;
        form->addRow(c);
        return c;
    };
    auto spin = [&](int tag, const QString& title, int lo, int hi, int value) {
        auto* b = new QSpinBox(this);
        b->setRange(lo, hi);
        b->setValue(std::clamp(value, lo, hi));
        controls_[tag] = b;
        form->addRow(title, b);
        connect(b, qOverload<int>(&QSpinBox::valueChanged), this, [this] { updateRanges(); });
        return b;
    };
    check(26, QStringLiteral("vertical (each frame a column)"), s.vertical);
    // Two-button choices: cell 1 (`cell1`) is the setting on, cell 2 (the next number) off.
    auto choice = [&](int cell1, const QString& on, const QString& off, bool value) {
        auto* first = new QRadioButton(on, this);
        auto* second = new QRadioButton(off, this);
        auto* cells = new QButtonGroup(this);
        cells->addButton(first, 1);
        cells->addButton(second, 2);
        (value ? first : second)->setChecked(true);
        controls_[cell1] = first;
        controls_[cell1 + 1] = second;
        form->addRow(first, second);
    };
    choice(141, QStringLiteral("subtract the background ROI"), QStringLiteral("keep the background"),
           s.subtractBackgroundRoi);
    choice(301, QStringLiteral("Fbase line first"), QStringLiteral("no Fbase line"), s.fbaseLineFirst);
    const int count = int(std::min<int64_t>(lineCount(), 1 << 30));
    // Every opening ends the post-bleach range at the last line.
    spin(10, QStringLiteral("first post-bleach line"), 1, std::max(1, count), int(s.postFirst) + 1);
    spin(11, QStringLiteral("last post-bleach line"), 1, std::max(1, count), count);
    spin(13, QStringLiteral("pre-bleach line"), 1, std::max(1, count), int(s.preLine) + 1);
    spin(29, QStringLiteral("pre-bleach frames"), 1, std::max(1, count), int(s.firstPassCount));
    spin(4, QStringLiteral("binning"), 1, 10, s.binning);
    check(12, QStringLiteral("smooth (1-2-1)"), s.smooth);
    auto* algorithm = new QComboBox(this);
    algorithm->addItems({QStringLiteral("highest"), QStringLiteral("average")});
    algorithm->setCurrentIndex(s.highest ? 0 : 1);
    controls_[5] = algorithm;
    form->addRow(QStringLiteral("algorithm"), algorithm);
    check(25, QStringLiteral("ignore masked pixels"), s.ignoreMasked);
    auto* region = new QComboBox(this);
    region->addItems({QStringLiteral("whole frame"), QStringLiteral("ROI 2")});
    const bool twoRois = image && image->roiList.count() >= 2;
    region->setCurrentIndex(s.bleachOnRoi2 && twoRois ? 1 : 0);
    region->setEnabled(twoRois);
    controls_[15] = region;
    form->addRow(QStringLiteral("bleach estimate over"), region);
    auto* estimate = new QRadioButton(QStringLiteral("estimate bleach tau"), this);
    auto* fixed = new QRadioButton(QStringLiteral("use bleach tau [sec]"), this);
    auto* tauGroup = new QButtonGroup(this);
    tauGroup->addButton(estimate, 31);
    tauGroup->addButton(fixed, 30);
    (s.estimateTau ? estimate : fixed)->setChecked(true);
    controls_[31] = estimate;
    controls_[30] = fixed;
    auto* tau = new QLineEdit(QString::asprintf("%.3f", s.tau), this);
    controls_[7] = tau;
    form->addRow(estimate, fixed);
    form->addRow(QStringLiteral("bleach tau"), tau);
    spin(8, QStringLiteral("estimate from"), 1, std::max(1, count), s.opened ? int(s.estimateFirst) + 1 : 3);
    spin(9, QStringLiteral("estimate to"), 1, std::max(1, count), s.opened ? int(s.estimateLast) + 1 : count);
    auto* method = new QComboBox(this);
    for (int m = 1; m <= 3; ++m)
        method->addItem(QString::fromLatin1(lineFrapMethodNames[m]));
    method->setCurrentIndex(std::clamp(s.method, 1, 3) - 1);
    controls_[16] = method;
    form->addRow(QStringLiteral("boundary"), method);
    spin(27, QStringLiteral("x division limit (10^n)"), 0, 7, s.xExponent);
    spin(28, QStringLiteral("time division limit (10^n)"), 0, 7, s.timeExponent);
    check(32, QStringLiteral("fix the immobile fraction"), s.immobileFixed);
    auto* immobile = new QLineEdit(QString::asprintf("%.2f", s.fixedImmobile), this);
    controls_[33] = immobile;
    form->addRow(QStringLiteral("immobile fraction"), immobile);
    auto* scanOnly = new QWidget(this);
    controls_[22] = scanOnly;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // A new first post-bleach line starts the bleach estimate there too.
    connect(number(10), qOverload<int>(&QSpinBox::valueChanged), this, [this](int first) {
        number(8)->setValue(first);
        updateRanges();
    });
    connect(group, &QButtonGroup::idToggled, this, [this, scanOnly] {
        scanOnly->setEnabled(frapChecked(control(202)));
        updateRanges();
    });
    scanOnly->setEnabled(frapChecked(scanMode));
    updateRanges();
    // Every control carries its tag, as the program's other dialogs' controls do.
    for (const auto& [tag, widget] : controls_)
        widget->setProperty("tag", QVariant::fromValue<qlonglong>(tag));
}

QWidget* LineFrapDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it == controls_.end() ? nullptr : it->second;
}

QSpinBox* LineFrapDialog::number(int tag) const { return qobject_cast<QSpinBox*>(control(tag)); }

int64_t LineFrapDialog::lineCount() const
{
    const QWidget* seq = control(201);
    const bool frameMode = seq ? frapChecked(seq) : (start_.frameMode && image_ && image_->frameCount > 1);
    return image_ ? lineFrapLineCount(*image_, frameMode) : 1;
}

void LineFrapDialog::updateRanges()
{
    // The ranges keep their first below their last, within the lines.
    QSpinBox *a = number(8), *b = number(9), *c = number(10), *d = number(11);
    if (!a || !b || !c || !d)
        return;
    const int count = int(std::clamp<int64_t>(lineCount(), 2, 1 << 30));
    for (QSpinBox* box : {a, b, c, d, number(13), number(29)})
        if (box)
            box->blockSignals(true);
    a->setRange(1, std::max(1, b->value() - 1));
    b->setRange(a->value() + 1, count);
    c->setRange(1, std::max(1, d->value() - 1));
    d->setRange(c->value() + 1, count);
    number(13)->setRange(1, count);
    number(29)->setRange(1, count);
    for (QSpinBox* box : {a, b, c, d, number(13), number(29)})
        if (box)
            box->blockSignals(false);
}

LineFrapSettings LineFrapDialog::settings() const
{
    LineFrapSettings s = start_;
    s.opened = true;
    s.frameMode = frapChecked(control(201));
    s.vertical = frapChecked(control(26));
    s.subtractBackgroundRoi = frapChecked(control(141));
    s.fbaseLineFirst = frapChecked(control(301));
    s.postFirst = number(10)->value() - 1;
    s.postLast = number(11)->value() - 1;
    s.preLine = number(13)->value() - 1;
    s.firstPassCount = number(29)->value();
    s.binning = number(4)->value();
    s.smooth = frapChecked(control(12));
    s.highest = qobject_cast<QComboBox*>(control(5))->currentIndex() == 0;
    s.ignoreMasked = frapChecked(control(25));
    // Without a second ROI the pop-up is off and the whole frame is used; the region chosen on
    // an image that has one is kept for the next.
    if (const auto* region = qobject_cast<QComboBox*>(control(15)); region->isEnabled())
        s.bleachOnRoi2 = region->currentIndex() == 1;
    s.estimateTau = frapChecked(control(31));
    bool ok = false;
    const double tau = qobject_cast<QLineEdit*>(control(7))->text().toDouble(&ok);
    if (ok && std::isfinite(tau))
        s.tau = tau;
    s.estimateFirst = number(8)->value() - 1;
    s.estimateLast = number(9)->value() - 1;
    s.method = qobject_cast<QComboBox*>(control(16))->currentIndex() + 1;
    s.xExponent = number(27)->value();
    s.timeExponent = number(28)->value();
    s.immobileFixed = frapChecked(control(32));
    const double im = qobject_cast<QLineEdit*>(control(33))->text().toDouble(&ok);
    if (ok && std::isfinite(im))
        s.fixedImmobile = std::clamp(im, 0.0, 1.0);
    return s;
}

statusT doLineFrapFit(SeqImageOnDisk* image, const FrapHost& host, QWidget* parent)
{
    if (!image)
        return 0;
    LineFrapDialog dialog(image, lineFrapSettings(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return kErrCancel;
    lineFrapSettings() = dialog.settings();
    // A line scan is never binned: its binning setting goes back to 1.
    if (!lineFrapSettings().frameMode)
        lineFrapSettings().binning = 1;
    // The estimate becomes the bleach tau the dialog offers next, so "use bleach tau" can fit
    // again with the value this run used.
    double estimated = std::numeric_limits<double>::quiet_NaN();
    const statusT status = runLineFrapAnalysis(image, lineFrapSettings(), host, &estimated);
    if (std::isfinite(estimated))
        lineFrapSettings().tau = estimated;
    return status;
}
