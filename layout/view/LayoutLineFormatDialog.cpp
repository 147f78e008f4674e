#include "layout/view/LayoutLineFormatDialog.h"

#include "platform/gui/WindowPlacementNS.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

struct LayoutLineFormatDialog::Kept {
    double width = 1;
    bool atStart = false, atEnd = false;
    float angle = 25, size = 10;
    std::optional<LayoutColor> color;
};

LayoutLineFormatDialog::LayoutLineFormatDialog(const std::shared_ptr<LayoutElementLine>& line,
                                               std::function<void()> changed, QWidget* parent)
    : QDialog(parent), line_(line), changed_(std::move(changed)), kept_(std::make_shared<Kept>())
{
    setWindowTitle(QStringLiteral("line format"));
    kept_->width = line->path().lineWidth;
    kept_->atStart = line->arrowAtStart();
    kept_->atEnd = line->arrowAtEnd();
    kept_->angle = line->arrowAngleDeg();
    kept_->size = line->arrowSize();
    kept_->color = line->color();

    auto* column = new QVBoxLayout(this);
    auto* arrows = new QButtonGroup(this);
    const char* titles[] = {"no arrow", "arrow at the end", "arrow at the start", "arrows at both ends"};
    for (int tag = 10; tag <= 13; ++tag) {
        auto* b = new QRadioButton(QString::fromLatin1(titles[tag - 10]));
        b->setObjectName(QStringLiteral("arrows%1").arg(tag));
        arrows->addButton(b, tag);
        column->addWidget(b);
    }
    const int current = line->arrowAtStart() ? (line->arrowAtEnd() ? 13 : 12) : (line->arrowAtEnd() ? 11 : 10);
    arrows->button(current)->setChecked(true);
    connect(arrows, &QButtonGroup::idClicked, this, [this](int tag) {
        line_->setArrowAtEnd(tag == 11 || tag == 13);
        line_->setArrowAtStart(tag == 12 || tag == 13);
        if (changed_)
            changed_();
    });
    auto* form = new QFormLayout;
    auto field = [this, form](const char* name, const char* label, double low, double high, double value,
                              std::function<void(double)> apply) {
        auto* f = new QDoubleSpinBox;
        f->setObjectName(QString::fromLatin1(name));
        f->setDecimals(1);
        f->setRange(low, high);
        f->setValue(value);
        form->addRow(QString::fromLatin1(label), f);
        connect(f, &QDoubleSpinBox::valueChanged, this, [this, apply](double v) {
            apply(v);
            if (changed_)
                changed_();
        });
    };
    field("lineWidth", "line width", 0.1, 100000, line->path().lineWidth, [this](double v) { line_->setLineWidth(v); });
    field("arrowAngle", "arrow angle", 0, 180, line->arrowAngleDeg(), [this](double v) { line_->setArrowAngleDeg(float(v)); });
    field("arrowSize", "arrow size", 0, 100000, line->arrowSize(), [this](double v) { line_->setArrowSize(float(v)); });
    // The colour well: its swatch shows the line's colour, and the colour panel opens on it, so
    // that taking the panel's offered colour leaves the line as it is.
    auto* color = new QPushButton(QStringLiteral("colour..."));
    color->setObjectName(QStringLiteral("color"));
    form->addRow(QString(), color);
    auto lineColor = [this] {
        const LayoutColor c = line_->color().value_or(LayoutColor{});
        return QColor::fromRgbF(c.r, c.g, c.b, c.a);
    };
    auto showColor = [color, lineColor] {
        QPixmap swatch(24, 12);
        swatch.fill(lineColor());
        color->setIcon(QIcon(swatch));
        color->setIconSize(swatch.size());
    };
    showColor();
    connect(color, &QPushButton::clicked, this, [this, lineColor, showColor] {
        const QColor offered = lineColor();
        const QColor c = QColorDialog::getColor(offered, this, QStringLiteral("colour"),
                                                QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
        // The panel keeps 8 bits a component: the colour it was offered, taken as it is, stays
        // the line's exact colour.
        if (!c.isValid() || c.rgba() == offered.rgba())
            return;
        line_->setColor(LayoutColor{float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())});
        showColor();
        if (changed_)
            changed_();
    });
    column->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

bool LayoutLineFormatDialog::run(const std::shared_ptr<LayoutElementLine>& line, std::function<void()> changed,
                                 QWidget* parent)
{
    if (!line)
        return false;
    LayoutLineFormatDialog dialog(line, std::move(changed), parent);
    dialog.adjustSize();
    placeBeside(&dialog, parent ? parent->window() : nullptr);
    return dialog.exec() == QDialog::Accepted;
}

void LayoutLineFormatDialog::placeBeside(QWidget* dialog, const QWidget* window)
{
    if (!dialog || !window)
        return;
    // Left of the editor's window, 2 points off its edge, centred on it vertically, frames with
    // their borders; the placement of first shows leaves it there.
    const QRect r = placementNS::frameOf(window), d = placementNS::frameOf(dialog);
    placementNS::moveFrameTo(dialog, QPoint(r.left() - d.width() - 2, r.top() + r.height() / 2 - d.height() / 2));
    placementNS::leaveInPlace(dialog);
}

void LayoutLineFormatDialog::accept()
{
    line_->setToPref();
    // A line changed only here is a change of the document like any other: without it, closing
    // the layout asked nothing and a lab notebook's autosave left the change unsaved.
    const Kept& k = *kept_;
    const bool changed = line_->path().lineWidth != k.width || line_->arrowAtStart() != k.atStart ||
                         line_->arrowAtEnd() != k.atEnd || line_->arrowAngleDeg() != k.angle ||
                         line_->arrowSize() != k.size || line_->color() != k.color;
    if (LayoutController* layout = line_->layout(); changed && layout)
        layout->setIsDirty(true);
    QDialog::accept();
}

void LayoutLineFormatDialog::reject()
{
    line_->setLineWidth(kept_->width);
    line_->setArrowAtStart(kept_->atStart);
    line_->setArrowAtEnd(kept_->atEnd);
    line_->setArrowAngleDeg(kept_->angle);
    line_->setArrowSize(kept_->size);
    line_->setColor(kept_->color);
    if (changed_)
        changed_();
    QDialog::reject();
}
