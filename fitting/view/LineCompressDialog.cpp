#include "fitting/view/LineCompressDialog.h"
#include "ui/manualHelp.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowPlacementNS.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool lineAnyMovingRoi(const SeqImageOnDisk* image)
{
    if (!image)
        return false;
    for (int64_t i = 0; i < image->roiList.count(); ++i)
        if (image->roiList.elementAt(i)->elements.count() >= 2)
            return true;
    return false;
}

bool lineChecked(const QWidget* w)
{
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isChecked();
}

} // namespace

LineCompressDialog::LineCompressDialog(SeqImageOnDisk* image, const LineCompressSettings& s, QWidget* parent)
    : QDialog(parent), image_(image), start_(s)
{
    setWindowTitle(QStringLiteral("Line Compress"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto radios = [&](int tag, const QStringList& titles, int selected) {
        auto* group = new QButtonGroup(this);
        auto* row = new QHBoxLayout;
        for (int i = 0; i < titles.size(); ++i) {
            auto* b = new QRadioButton(titles[i], this);
            group->addButton(b, i + 1);
            row->addWidget(b);
            controls_[tag * 10 + i + 1] = b;
            b->setChecked(i + 1 == selected);
            connect(b, &QRadioButton::toggled, this, [this] { updateEnabled(); });
        }
        layout->addLayout(row);
    };
    const bool hasActive = image && image->activeRoi >= 0 && image->activeRoi < image->roiList.count();
    radios(5, {QStringLiteral("whole frame"), QStringLiteral("active ROI only")}, hasActive ? s.activeRoiOnly + 1 : 1);
    controls_[52]->setEnabled(hasActive);
    radios(7, {QStringLiteral("vertical"), QStringLiteral("horizontal")}, s.vertical ? 1 : 2);
    radios(12, {QStringLiteral("highest"), QStringLiteral("lowest"), QStringLiteral("average")},
           s.highest ? 1 : s.lowest ? 2 : 3);
    auto check = [&](int tag, const QString& title, bool on) {
        auto* c = new QCheckBox(title, this);
        c->setChecked(on);
        controls_[tag] = c;
        layout->addWidget(c);
        return c;
    };
    check(15, QStringLiteral("ignore pixels under the display range"), s.ignoreUnderRange);
    auto* note = new QLabel(QStringLiteral("(average only)"), this);
    controls_[100] = note;
    layout->addWidget(note);
    check(21, QStringLiteral("ignore masked pixels"), s.ignoreMasked);
    check(16, QStringLiteral("ratio to Fbase"), s.ratio)->setEnabled(!image || image->dispMode != 3);
    const bool moving = lineAnyMovingRoi(image);
    check(18, QStringLiteral("follow the movement of ROI"), s.followRoi)->setEnabled(moving);
    auto* form = new QFormLayout;
    auto* roiNumber = new QSpinBox(this);
    roiNumber->setRange(0, 1 << 20);
    roiNumber->setValue(s.followRoiIndex + 1);
    controls_[19] = roiNumber;
    auto* roiNote = new QLabel(QStringLiteral("ROI number"), this);
    controls_[20] = roiNote;
    form->addRow(roiNote, roiNumber);
    roiNumber->setVisible(moving);
    roiNote->setVisible(moving);
    auto* n = new QSpinBox(this);
    n->setRange(0, 1 << 20);
    n->setValue(s.extremeN >= 2 ? s.extremeN : 1);
    controls_[22] = n;
    form->addRow(QStringLiteral("N (highest, lowest)"), n);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    addManualHelpButton(buttons, QStringLiteral("imaging.html#linecompress"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    updateEnabled();
}

QWidget* LineCompressDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it == controls_.end() ? nullptr : it->second;
}

QSpinBox* LineCompressDialog::number(int tag) const { return qobject_cast<QSpinBox*>(control(tag)); }

void LineCompressDialog::updateEnabled()
{
    // The under-range switch is an option of "average" alone.
    const bool average = lineChecked(control(123));
    control(15)->setEnabled(average);
    control(100)->setEnabled(average);
}

LineCompressSettings LineCompressDialog::settings() const
{
    LineCompressSettings s = start_;
    s.activeRoiOnly = lineChecked(control(52));
    s.vertical = lineChecked(control(71));
    s.highest = lineChecked(control(121));
    s.lowest = lineChecked(control(122));
    s.average = lineChecked(control(123));
    s.ignoreUnderRange = lineChecked(control(15));
    s.ignoreMasked = lineChecked(control(21));
    s.ratio = lineChecked(control(16));
    s.followRoi = lineChecked(control(18));
    const int64_t rois = image_ ? image_->roiList.count() : 0;
    const int typed = number(19)->value();
    if (rois > 0)
        s.followRoiIndex = int32_t(std::clamp<int64_t>(typed - 1, 0, rois - 1));
    else
        s.followRoiIndex = typed <= 0 ? -1 : 0;
    s.extremeN = std::max(1, number(22)->value());
    return s;
}

statusT dialogLineCompress(SeqImageOnDisk* image, QWidget* parent)
{
    LineCompressDialog dialog(image, lineCompressSettings(), parent);
    // Right of the image's window, which stays in view while the choices are made.
    if (parent)
        placementNS::placeDialogBeside(&dialog, parent->window(), 0);
    if (dialog.exec() != QDialog::Accepted)
        return kErrCancel;
    lineCompressSettings() = dialog.settings();
    return 0;
}
