#include "ratio/view/RatioCaParamDialog.h"
#include "ui/manualHelp.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The calibration's number fields.
constexpr int kNumberFields[] = {9, 10, 11, 12, 15};

} // namespace

RatioCaParamDialog::RatioCaParamDialog(BioImage::Ratio* ratio, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<RatioCaParamForm>(ratio))
{
    setWindowTitle(QStringLiteral("Ratio and [Ca] parameters"));
    setWindowModality(Qt::WindowModal);
    form_->alert = [](statusT st) { alertErrorCode(st); };

    const auto radio = [this](int tag, const QString& title) {
        auto* b = new QRadioButton(title, this);
        // The form decides which button of a group is on.
        b->setAutoExclusive(false);
        controls_[tag] = b;
        connect(b, &QRadioButton::clicked, this, [this, tag](bool on) { press(tag, on); });
        return b;
    };
    const auto box = [this](int tag, const QString& title) {
        auto* b = new QCheckBox(title, this);
        controls_[tag] = b;
        connect(b, &QCheckBox::clicked, this, [this, tag](bool on) { press(tag, on); });
        return b;
    };
    const auto button = [this](int tag, const QString& title) {
        auto* b = new QPushButton(title, this);
        b->setAutoDefault(false);
        controls_[tag] = b;
        connect(b, &QPushButton::clicked, this, [this, tag] { press(tag, true); });
        return b;
    };
    const auto label = [this](int tag, const QString& title = QString()) {
        auto* l = new QLabel(title, this);
        controls_[tag] = l;
        return l;
    };
    const auto field = [this](int tag) {
        auto* e = new QLineEdit(this);
        e->setMaximumWidth(90);
        controls_[tag] = e;
        // Text that is not a finite number is not taken: the field keeps the value it showed, not
        // the last number on the way (a field emptied key by key passes through its first digit).
        connect(e, &QLineEdit::textEdited, this, [this, tag](const QString& t) {
            bool ok = false;
            const double v = t.trimmed().toDouble(&ok);
            form_->setNumber(tag, ok && std::isfinite(v) ? v : shownNumbers_[tag]);
        });
        return e;
    };
    const auto integer = [this](int tag) {
        auto* s = new QSpinBox(this);
        s->setRange(-1000000, 100000000);
        controls_[tag] = s;
        connect(s, &QSpinBox::valueChanged, this, [this, tag](int v) {
            if (!syncing_)
                form_->setNumber(tag, v);
        });
        return s;
    };

    auto* top = new QVBoxLayout(this);

    // The ratio.
    // Only the box's title is held with the lifetime choice: a held box would hold every button
    // in it, and the ratio could not be chosen again.
    auto* ratioBox = new QGroupBox(this);
    auto* rl = new QGridLayout(ratioBox);
    rl->addWidget(label(30, QStringLiteral("Ratio")), 0, 0, 1, 4);
    rl->addWidget(radio(120, QStringLiteral("F1 (raw)")), 1, 0);
    rl->addWidget(radio(27, QStringLiteral("F/F0")), 1, 1);
    rl->addWidget(radio(34, QStringLiteral("(F-F0)/F0")), 1, 2);
    rl->addWidget(radio(29, QStringLiteral("F-F0")), 1, 3);
    rl->addWidget(radio(24, QStringLiteral("F1/F2")), 2, 0);
    rl->addWidget(radio(25, QStringLiteral("F2/F1")), 2, 1);
    rl->addWidget(radio(100, QStringLiteral("lifetime")), 2, 2);
    top->addWidget(ratioBox);

    // The F0 source.
    auto* f0Box = new QGroupBox(QStringLiteral("F0"), this);
    auto* fl = new QGridLayout(f0Box);
    fl->addWidget(radio(31, QStringLiteral("average of frames")), 0, 0);
    fl->addWidget(label(38), 0, 1);
    fl->addWidget(integer(39), 0, 2);
    fl->addWidget(new QLabel(QStringLiteral("frames"), this), 0, 3);
    fl->addWidget(integer(41), 0, 4);
    fl->addWidget(button(42, QStringLiteral("current frame")), 0, 5);
    fl->addWidget(radio(48, QStringLiteral("previous frame")), 1, 0);
    fl->addWidget(radio(60, QStringLiteral("line band")), 2, 0);
    fl->addWidget(label(61, QStringLiteral("from line")), 2, 1);
    fl->addWidget(integer(62), 2, 2);
    fl->addWidget(label(63, QStringLiteral("lines")), 2, 3);
    fl->addWidget(integer(64), 2, 4);
    fl->addWidget(box(32, QStringLiteral("external F0 image")), 3, 0);
    fl->addWidget(label(43), 3, 1, 1, 3);
    fl->addWidget(radio(49, QStringLiteral("smoothed frame")), 4, 0);
    fl->addWidget(label(50, QStringLiteral("n x n")), 4, 1);
    fl->addWidget(integer(51), 4, 2);
    fl->addWidget(radio(52, QStringLiteral("smoothed, lowest N")), 5, 0);
    fl->addWidget(label(53, QStringLiteral("lowest N")), 5, 1);
    fl->addWidget(integer(54), 5, 2);
    top->addWidget(f0Box);

    // The presentation and the channel ratios of 3- and 4-channel images.
    auto* pl = new QHBoxLayout;
    pl->addWidget(box(35, QStringLiteral("negative")));
    pl->addWidget(box(36, QStringLiteral("percent")));
    pl->addWidget(box(37, QStringLiteral("log10")));
    top->addLayout(pl);
    auto* cl = new QHBoxLayout;
    cl->addWidget(label(55, QStringLiteral("F3:")));
    cl->addWidget(box(56, QStringLiteral("ratio")));
    cl->addWidget(label(57, QStringLiteral("F4:")));
    cl->addWidget(box(58, QStringLiteral("ratio")));
    cl->addWidget(box(59, QStringLiteral("F3/F4")));
    cl->addWidget(box(65, QStringLiteral("F4/F3")));
    top->addLayout(cl);

    // The dye and its calibration.
    boxCaConc_ = new QGroupBox(QStringLiteral("[Ca] conversion"), this);
    auto* bl = new QVBoxLayout(boxCaConc_);
    auto* dyes = new QHBoxLayout;
    dyes->addWidget(box(4, QStringLiteral("two-wavelength dye")));
    dyes->addWidget(box(44, QStringLiteral("fluo")));
    dyes->addWidget(label(45, QStringLiteral("(single wavelength)")));
    dyes->addWidget(box(46, QStringLiteral("furaptra")));
    dyes->addWidget(label(47, QStringLiteral("(single wavelength)")));
    bl->addLayout(dyes);
    boxInsideCaConc_ = new QWidget(boxCaConc_);
    controls_[16] = boxInsideCaConc_;
    auto* gl = new QGridLayout(boxInsideCaConc_);
    gl->addWidget(label(13, QStringLiteral("current")), 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("default"), boxInsideCaConc_), 0, 2);
    const std::pair<int, int> rows[] = {{5, 9}, {6, 10}, {7, 11}, {8, 12}, {14, 15}};
    const int defaults[] = {19, 20, 21, 22, 23};
    const QString names[] = {QString(), QString(), QStringLiteral("Rmax"), QStringLiteral("beta"),
                             QStringLiteral("viscosity")};
    for (int i = 0; i < 5; ++i) {
        gl->addWidget(label(rows[i].first, names[i]), i + 1, 0);
        gl->addWidget(field(rows[i].second), i + 1, 1);
        gl->addWidget(label(defaults[i]), i + 1, 2);
    }
    gl->addWidget(label(26), 6, 0, 1, 2);
    gl->addWidget(button(17, QStringLiteral("restore default")), 7, 0);
    gl->addWidget(button(18, QStringLiteral("store as default")), 7, 1);
    bl->addWidget(boxInsideCaConc_);
    top->addWidget(boxCaConc_);

    auto* buttons = new QDialogButtonBox(this);
    addManualHelpButton(buttons, QStringLiteral("imaging.html#imageLocalOptionRatioparam"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    controls_[1] = ok;
    controls_[2] = cancel;
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { press(1, true); });
    connect(cancel, &QPushButton::clicked, this, [this] { press(2, true); });
    top->addWidget(buttons);

    // The integer fields' ranges are fixed at opening.
    for (int tag : {39, 41}) {
        const RatioCaItem& it = form_->item(tag);
        static_cast<QSpinBox*>(controls_[tag])->setRange(int(it.min), int(std::max(it.min, it.max)));
    }
    // The controls carry their item numbers, as every dialog's controls do, so that what
    // addresses a dialog's items by number (scripts, tests driving the program) finds them here.
    for (const auto& [tag, w] : controls_)
        if (w)
            w->setProperty("tag", qlonglong(tag));
    form_->refresh();
    sync();
}

RatioCaParamDialog::~RatioCaParamDialog() = default;

QWidget* RatioCaParamDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it != controls_.end() ? it->second : nullptr;
}

void RatioCaParamDialog::click(int tag)
{
    if (auto* b = qobject_cast<QAbstractButton*>(control(tag)))
        b->click();
}

void RatioCaParamDialog::press(int tag, bool on)
{
    if (syncing_)
        return;
    const RatioCaParamForm::Result r = form_->press(tag, on);
    if (r == RatioCaParamForm::kOK) {
        status_ = 0;
        QDialog::accept();
        return;
    }
    if (r == RatioCaParamForm::kCancel) {
        status_ = kErrCancel;
        QDialog::reject();
        return;
    }
    form_->refresh();
    sync();
}

void RatioCaParamDialog::reject()
{
    // Escape and the close box count as Cancel.
    status_ = kErrCancel;
    QDialog::reject();
}

void RatioCaParamDialog::sync()
{
    syncing_ = true;
    for (const auto& [tag, it] : form_->items()) {
        QWidget* w = control(tag);
        if (!w)
            continue;
        w->setEnabled(it.enabled);
        w->setVisible(it.shown);
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
            b->setChecked(it.on);
        else if (auto* l = qobject_cast<QLabel*>(w); l && !it.text.isNull())
            l->setText(it.text);
        else if (auto* s = qobject_cast<QSpinBox*>(w))
            s->setValue(int(it.number));
    }
    // The loop above shows the calibration's inner box with the items: it stays folded as the
    // last layout left it.
    boxInsideCaConc_->setVisible(!form_->calibrationFolded());
    // Number fields show what the form last wrote: typed text stays until the form rewrites it.
    if (shownLayout_ != form_->layoutPasses()) {
        shownLayout_ = form_->layoutPasses();
        for (int tag : kNumberFields)
            if (auto* e = static_cast<QLineEdit*>(control(tag))) {
                e->setText(form_->item(tag).text);
                shownNumbers_[tag] = form_->item(tag).number;
            }
        adjustSize();
    }
    syncing_ = false;
}

statusT ratioCaParamDialog(BioImage::Ratio* ratio, QWidget* parent)
{
    if (!ratio)
        return kErrGeneral;
    RatioCaParamDialog dialog(ratio, parent);
    dialog.exec();
    return dialog.status();
}
