#include "ratio/view/TaggedFormDialog.h"

#include "ui/AutostepT.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QVariant>

#include <functional>
#include <utility>

namespace {

// An edit that takes its limits from the form when it starts to change (focused for typing, or
// stepped), steps by its control's rule, and tells when the mouse button that held one of its
// arrows is let go (what it showed while held is then over).
class TaggedSpinBox : public QDoubleSpinBox {
public:
    TaggedSpinBox(double step, std::function<void()> aboutToChange, std::function<void()> released, QWidget* parent)
        : QDoubleSpinBox(parent), decadeSteps_(step <= 0), aboutToChange_(std::move(aboutToChange)),
          released_(std::move(released))
    {
        if (!decadeSteps_)
            setSingleStep(step);
    }
    void stepBy(int steps) override
    {
        aboutToChange_();
        if (!decadeSteps_) {
            QDoubleSpinBox::stepBy(steps);
            return;
        }
        Autostep10T ladder;
        ladder.setup(value());
        setValue(ladder.value(steps));
    }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        aboutToChange_();
        QDoubleSpinBox::focusInEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QDoubleSpinBox::mouseReleaseEvent(e);
        released_();
    }

private:
    bool decadeSteps_;
    std::function<void()> aboutToChange_;
    std::function<void()> released_;
};

} // namespace

TaggedFormDialog::TaggedFormDialog(TaggedForm& form, const std::vector<Control>& controls,
                                   const std::vector<const char*>& groups, const QString& title, QWidget* parent)
    : QDialog(parent), form_(form), controls_(controls)
{
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    std::vector<QGridLayout*> grids;
    std::vector<int> rows(groups.size(), 0), cols(groups.size(), 0);
    for (const char* g : groups) {
        auto* box = new QGroupBox(QString::fromLatin1(g), this);
        grids.push_back(new QGridLayout(box));
        outer->addWidget(box);
    }
    auto clicked = [this](int tag) {
        if (syncing_)
            return;
        form_.click(tag);
        sync();
    };
    for (const Control& c : controls_) {
        const QString caption = QString::fromLatin1(c.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
        case Kind::check:
        case Kind::radio: {
            QAbstractButton* b = c.kind == Kind::check ? static_cast<QAbstractButton*>(new QCheckBox(caption, this))
                                                       : static_cast<QAbstractButton*>(new QRadioButton(caption, this));
            b->setAutoExclusive(false);
            connect(b, &QAbstractButton::clicked, this, [clicked, tag = c.tag] { clicked(tag); });
            w = b;
            break;
        }
        case Kind::button: {
            auto* b = new QPushButton(caption, this);
            connect(b, &QPushButton::clicked, this, [clicked, tag = c.tag] { clicked(tag); });
            w = b;
            break;
        }
        case Kind::edit: {
            auto* e = new TaggedSpinBox(
                c.step, [this, tag = c.tag] { takeLimits(tag); },
                [this, tag = c.tag] {
                    if (!syncing_)
                        if (auto* box = qobject_cast<QDoubleSpinBox*>(control(tag)))
                            edited(tag, box->value(), true);
                },
                this);
            e->setRange(c.lo, c.hi);
            e->setDecimals(c.decimals);
            if (!caption.isEmpty())
                e->setPrefix(caption + QLatin1Char(' '));
            connect(e, &QDoubleSpinBox::valueChanged, this, [this, tag = c.tag](double v) {
                if (syncing_)
                    return;
                form_.setNumber(tag, v);
                edited(tag, v, QGuiApplication::mouseButtons() == Qt::NoButton);
            });
            connect(e, &QDoubleSpinBox::editingFinished, this, [this, e, tag = c.tag] {
                if (!syncing_)
                    edited(tag, e->value(), true);
            });
            w = e;
            break;
        }
        case Kind::text:
        case Kind::label:
            w = new QLabel(caption, this);
            break;
        }
        if (c.tag != 0) {
            widgets_[c.tag] = w;
            // As every control of the program's windows, found by its item number.
            w->setProperty("tag", QVariant::fromValue<qlonglong>(c.tag));
        }
        const size_t g = size_t(c.group);
        grids[g]->addWidget(w, rows[g], cols[g]);
        if (++cols[g] == 4) {
            cols[g] = 0;
            ++rows[g];
        }
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    widgets_[2] = cancel;
    widgets_[1] = ok;
    cancel->setProperty("tag", QVariant::fromValue<qlonglong>(2));
    ok->setProperty("tag", QVariant::fromValue<qlonglong>(1));
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        accepted();
        QDialog::accept();
    });
}

TaggedFormDialog::~TaggedFormDialog() = default;

QWidget* TaggedFormDialog::control(int tag) const
{
    const auto it = widgets_.find(tag);
    return it != widgets_.end() ? it->second : nullptr;
}

void TaggedFormDialog::click(int tag)
{
    if (auto* b = qobject_cast<QAbstractButton*>(control(tag)))
        b->click();
}

void TaggedFormDialog::type(int tag, double value)
{
    if (auto* e = qobject_cast<QDoubleSpinBox*>(control(tag))) {
        takeLimits(tag);
        e->setValue(value);
    }
}

void TaggedFormDialog::takeLimits(int tag)
{
    double lo = 0, hi = 0;
    auto* e = qobject_cast<QDoubleSpinBox*>(control(tag));
    if (e && form_.limits(tag, &lo, &hi))
        e->setRange(lo, hi);
}

void TaggedFormDialog::reject()
{
    cancelled();
    QDialog::reject();
}

void TaggedFormDialog::sync(bool numbers)
{
    syncing_ = true;
    for (const Control& c : controls_) {
        QWidget* w = control(c.tag);
        if (!w)
            continue;
        w->setVisible(form_.isShown(c.tag));
        w->setEnabled(form_.isEnabled(c.tag));
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
            b->setChecked(form_.isOn(c.tag));
        else if (c.kind == Kind::text)
            static_cast<QLabel*>(w)->setText(form_.text(c.tag));
        else if (c.kind == Kind::edit && numbers)
            static_cast<QDoubleSpinBox*>(w)->setValue(form_.number(c.tag));
    }
    syncing_ = false;
}
