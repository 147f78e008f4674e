#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSubsampleDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {

// A control carries its tag both as its object name and as the "tag" property that the
// program's other dialogs carry theirs by.
void setTag(QWidget* w, int tag)
{
    w->setObjectName(QString::number(tag));
    w->setProperty("tag", tag);
}

QLineEdit* makeField(QWidget* parent, int tag)
{
    auto* f = new QLineEdit(parent);
    setTag(f, tag);
    return f;
}

QSlider* makeSlider(QWidget* parent, int tag, int maximum)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    setTag(s, tag);
    s->setRange(0, maximum);
    return s;
}

QDialogButtonBox* addButtons(QDialog* d, QGridLayout* grid, int row)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    setTag(box->button(QDialogButtonBox::Ok), 1);
    setTag(box->button(QDialogButtonBox::Cancel), 2);
    grid->addWidget(box, row, 0, 1, 4);
    return box;
}

QWidget* dialogParent(GuiWindow window)
{
    QObject* o = static_cast<QObject*>(window);
    while (o && !o->isWidgetType())
        o = o->parent();
    return qobject_cast<QWidget*>(o);
}

}   // namespace

// --- Subsample -----------------------------------------------------------------------------------

QvNeuronSubsampleDialog::QvNeuronSubsampleDialog(QWidget* parent, const NsImage* volume) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Subsample"));
    setObjectName(QStringLiteral("SUBSAMPLE"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    const char* axes[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        grid->addWidget(new QLabel(QString::fromLatin1(axes[a]), this), a, 0);
        auto* source = new QLabel(this);
        setTag(source, 1007 + a);
        labels_[1007 + a] = source;
        grid->addWidget(source, a, 1);
        fields_[1010 + 2 * a] = makeField(this, 1010 + 2 * a);
        fields_[1011 + 2 * a] = makeField(this, 1011 + 2 * a);
        grid->addWidget(fields_[1010 + 2 * a], a, 2);
        grid->addWidget(fields_[1011 + 2 * a], a, 3);
    }
    for (int tag : {1016, 1017}) {
        auto* l = new QLabel(this);
        setTag(l, tag);
        labels_[tag] = l;
        grid->addWidget(l, 3 + (tag - 1016), 1, 1, 3);
    }
    lockXY_ = new QCheckBox(QStringLiteral("Lock X and Y"), this);
    setTag(lockXY_, 1020);
    lockAll_ = new QCheckBox(QStringLiteral("Lock all"), this);
    setTag(lockAll_, 1022);
    markerXY_ = new QLabel(QStringLiteral("]"), this);
    setTag(markerXY_, 1021);
    markerAll_ = new QLabel(QStringLiteral("]"), this);
    setTag(markerAll_, 1023);
    grid->addWidget(lockXY_, 5, 0, 1, 2);
    grid->addWidget(markerXY_, 5, 2);
    grid->addWidget(lockAll_, 6, 0, 1, 2);
    grid->addWidget(markerAll_, 6, 2);
    QDialogButtonBox* box = addButtons(this, grid, 7);

    record_.open(volume);
    refreshControls(0);
    for (const auto& [tag, f] : fields_) {
        const int t = tag;
        connect(f, &QLineEdit::textEdited, this, [this, t](const QString& text) {
            if (updating_)
                return;
            if ((t - 1010) % 2 == 0)
                record_.sizeEdited(t, text.toStdString());
            else
                record_.percentEdited(t, text.toStdString());
            // The edited field keeps what the user typed unless it was clamped.
            refreshControls(record_.textOf(t) == text.toStdString() ? t : 0);
        });
    }
    connect(lockXY_, &QCheckBox::clicked, this, [this] {
        if (updating_)
            return;
        record_.toggleLockXY();
        refreshControls(0);
    });
    connect(lockAll_, &QCheckBox::clicked, this, [this] {
        if (updating_)
            return;
        record_.toggleLockAll();
        refreshControls(0);
    });
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        record_.ok();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, [this] {
        record_.cancelled = true;
        reject();
    });
}

QLineEdit* QvNeuronSubsampleDialog::field(int tag) const
{
    const auto it = fields_.find(tag);
    return it == fields_.end() ? nullptr : it->second;
}

QLabel* QvNeuronSubsampleDialog::sizeLabel(int tag) const
{
    const auto it = labels_.find(tag);
    return it == labels_.end() ? nullptr : it->second;
}

void QvNeuronSubsampleDialog::refreshControls(int except)
{
    updating_ = true;
    for (auto& [tag, label] : labels_)
        label->setText(QString::fromStdString(record_.textOf(tag)));
    for (auto& [tag, f] : fields_)
        if (tag != except)
            f->setText(QString::fromStdString(record_.textOf(tag)));
    lockXY_->setChecked(record_.lockXY);
    lockAll_->setChecked(record_.lockAll);
    lockXY_->setEnabled(record_.lockXYEnabled);
    markerXY_->setVisible(record_.markerXY);
    markerAll_->setVisible(record_.markerAll);
    updating_ = false;
}

int subsampleDialogRun(QWidget* owner, const NsImage* volume, double result[3])
{
    result[0] = result[1] = result[2] = -1;
    QvNeuronSubsampleDialog dialog(owner, volume);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    for (int a = 0; a < 3; ++a)
        result[a] = dialog.record().percent[a];
    return 1;
}

// --- Two sliders --------------------------------------------------------------------------------

QvNeuronTwoSliderDialog::QvNeuronTwoSliderDialog(QWidget* parent, const char* name, const char* title, Row first, Row second)
    : QDialog(parent), rows_{first, second}
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(QString::fromLatin1(title));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 2; ++i) {
        sliders_[i] = makeSlider(this, rows_[i].sliderTag, rows_[i].maximum);
        texts_[i] = makeField(this, rows_[i].textTag);
        grid->addWidget(new QLabel(QString::fromLatin1(rows_[i].label), this), i, 0);
        grid->addWidget(sliders_[i], i, 1);
        grid->addWidget(texts_[i], i, 2);
    }
    box_ = addButtons(this, grid, 2);
}

void QvNeuronTwoSliderDialog::wire()
{
    refreshControls();
    for (QSlider* s : sliders_)
        connect(s, &QSlider::valueChanged, this, [this, s](int v) {
            if (updating_)
                return;
            sliderMoved(s->objectName().toInt(), v);
            refreshControls();
        });
    for (QLineEdit* f : texts_)
        connect(f, &QLineEdit::textEdited, this, [this, f](const QString& text) {
            if (updating_)
                return;
            textEdited(f->objectName().toInt(), text.toStdString());
            refreshControls();
        });
    connect(box_, &QDialogButtonBox::accepted, this, [this] {
        confirmed();
        accept();
    });
    connect(box_, &QDialogButtonBox::rejected, this, [this] {
        cancelled();
        reject();
    });
}

QSlider* QvNeuronTwoSliderDialog::slider(int tag) const
{
    for (int i = 0; i < 2; ++i)
        if (rows_[i].sliderTag == tag)
            return sliders_[i];
    return nullptr;
}

QLineEdit* QvNeuronTwoSliderDialog::field(int tag) const
{
    for (int i = 0; i < 2; ++i)
        if (rows_[i].textTag == tag)
            return texts_[i];
    return nullptr;
}

void QvNeuronTwoSliderDialog::refreshControls()
{
    updating_ = true;
    for (int i = 0; i < 2; ++i) {
        sliders_[i]->setValue(sliderPosition(rows_[i].sliderTag));
        const QString text = QString::fromStdString(textOf(rows_[i].textTag));
        // The field keeps the cursor while what was typed stands.
        if (texts_[i]->text() != text)
            texts_[i]->setText(text);
    }
    updating_ = false;
}

QvNeuronBrightnessContrastDialog::QvNeuronBrightnessContrastDialog(QWidget* parent)
    : QvNeuronTwoSliderDialog(parent, "BRIGHTNESS_CONTRAST", "Brightness/Contrast", {1151, 1126, "Brightness", 200},
                              {1152, 1153, "Contrast", 200})
{
    setModal(true);
    wire();
}

QvNeuronDynamicRangeDialog::QvNeuronDynamicRangeDialog(QWidget* parent)
    : QvNeuronTwoSliderDialog(parent, "DYNAMIC_RANGE", "Dynamic Range", {1155, 1154, "Minimum", 255}, {1157, 1156, "Maximum", 255})
{
    // A sheet on the tracer window: modal for that window only.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    wire();
}

// --- Installation -------------------------------------------------------------------------------

void qvNeuronInstallFilterDialogs()
{
    WorkspaceFilterDialogs d;
    d.brightnessContrast = [](GuiWindow window, double* brightness, double* contrast) {
        QvNeuronBrightnessContrastDialog dialog(dialogParent(window));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *brightness = dialog.record().brightness;
        *contrast = dialog.record().contrast;
        return true;
    };
    d.dynamicRange = [](GuiWindow window, float* minimum, float* maximum) {
        QvNeuronDynamicRangeDialog dialog(dialogParent(window));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *minimum = float(dialog.record().minimum);
        *maximum = float(dialog.record().maximum);
        return true;
    };
    d.subsample = [](GuiWindow window, const NsImage* volume, double percent[3]) {
        return subsampleDialogRun(dialogParent(window), volume, percent) == 1;
    };
    workspaceSetFilterDialogs(&d);
}
