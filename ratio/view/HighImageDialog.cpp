#include "ratio/view/HighImageDialog.h"

#include "ratio/HighImage.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

enum class HiKind { check, radio, edit, button, text, label };

struct HiControl {
    int group;   // 0 data, 1 bleach correction, 2 background, 3 image
    HiKind kind;
    int tag;
    const char* caption;
    double lo = 0, hi = 0;
    int decimals = 0;
};

const HiControl kHiControls[] = {
    {0, HiKind::label, 0, "Data sweep:"},
    {0, HiKind::text, 5, ""},
    {0, HiKind::button, 39, "Average with..."},
    {0, HiKind::text, 40, ""},
    {0, HiKind::button, 41, "No averaging"},
    {1, HiKind::radio, 15, "none"},
    {1, HiKind::radio, 16, "1stLast linear"},
    {1, HiKind::radio, 47, "1stLast square"},
    {1, HiKind::radio, 54, "1stLast exp"},
    {1, HiKind::radio, 17, "baseline sweep, line fit"},
    {1, HiKind::radio, 18, "baseline sweep, square fit"},
    {1, HiKind::radio, 34, "baseline sweep, exp fit"},
    {1, HiKind::check, 75, "each pixel"},
    {1, HiKind::check, 33, "head range"},
    {1, HiKind::edit, 68, "from frame", 1, 1e9, 0},
    {1, HiKind::edit, 48, "before frame", 1, 1e9, 0},
    {1, HiKind::label, 49, ""},
    {1, HiKind::check, 64, "tail range"},
    {1, HiKind::edit, 50, "after frame", 1, 1e9, 0},
    {1, HiKind::edit, 69, "to frame", 1, 1e9, 0},
    {1, HiKind::label, 51, ""},
    {1, HiKind::text, 7, ""},
    {1, HiKind::button, 13, "Baseline sweep..."},
    {1, HiKind::button, 57, "Average with..."},
    {1, HiKind::text, 58, ""},
    {1, HiKind::button, 59, "No averaging"},
    {1, HiKind::check, 42, "keep the fit"},
    {1, HiKind::check, 28, "fit only"},
    {1, HiKind::check, 46, "mark failed pixels"},
    {1, HiKind::radio, 43, "divide by the baseline"},
    {1, HiKind::radio, 65, "subtract the baseline"},
    {2, HiKind::radio, 38, "none"},
    {2, HiKind::radio, 52, "last ROI"},
    {2, HiKind::radio, 56, "background frame"},
    {2, HiKind::radio, 36, "fixed values"},
    {2, HiKind::label, 25, "ch1"},
    {2, HiKind::edit, 37, "", -10000, 10000, 1},
    {2, HiKind::label, 22, "ch2"},
    {2, HiKind::edit, 27, "", -10000, 10000, 1},
    {2, HiKind::label, 72, "ch3"},
    {2, HiKind::edit, 74, "", -10000, 10000, 1},
    {2, HiKind::label, 71, "ch4"},
    {2, HiKind::edit, 73, "", -10000, 10000, 1},
    {2, HiKind::radio, 26, "autofluorescence sweep"},
    {2, HiKind::radio, 63, "external image"},
    {2, HiKind::text, 9, ""},
    {2, HiKind::button, 14, "Choose..."},
    {2, HiKind::label, 19, "factor"},
    {2, HiKind::edit, 20, "", 0, 100, 2},
    {2, HiKind::button, 60, "Average with..."},
    {2, HiKind::text, 61, ""},
    {2, HiKind::button, 62, "No averaging"},
    {2, HiKind::check, 44, "fitted"},
    {2, HiKind::check, 45, "mark unfitted pixels"},
    {2, HiKind::label, 30, "first frame"},
    {2, HiKind::edit, 31, "", 1, 2147483647, 0},
    {2, HiKind::label, 32, "frames"},
    {2, HiKind::edit, 23, "", 1, 2147483647, 0},
    {3, HiKind::check, 24, "cut off dim pixels"},
    {3, HiKind::check, 29, "ignore masked pixels"},
    {3, HiKind::check, 66, "auto mask"},
    {3, HiKind::edit, 67, "threshold ch1", 0, 2147483647, 0},
    {3, HiKind::label, 76, "ch2"},
    {3, HiKind::edit, 78, "", 0, 2147483647, 0},
    {3, HiKind::label, 81, "ch3"},
    {3, HiKind::edit, 79, "", 0, 2147483647, 0},
    {3, HiKind::label, 80, "ch4"},
    {3, HiKind::edit, 82, "", 0, 2147483647, 0},
    {3, HiKind::check, 199, "crosstalk correction"},
};

const char* const kHiGroupTitles[4] = {"Data", "Bleach correction", "Background and autofluorescence", "Image"};

} // namespace

HighImageDialog::HighImageDialog(HighImage* owner, QWidget* parent) : QDialog(parent), form_(owner)
{
    setWindowTitle(QStringLiteral("Average, Bleach, Autofluorescence"));
    auto* outer = new QVBoxLayout(this);
    QGridLayout* grids[4] = {};
    int rows[4] = {0, 0, 0, 0}, cols[4] = {0, 0, 0, 0};
    for (int g = 0; g < 4; ++g) {
        auto* box = new QGroupBox(QString::fromLatin1(kHiGroupTitles[g]), this);
        grids[g] = new QGridLayout(box);
        outer->addWidget(box);
    }
    auto place = [&](int g, QWidget* w) {
        grids[g]->addWidget(w, rows[g], cols[g]);
        if (++cols[g] == 4) {
            cols[g] = 0;
            ++rows[g];
        }
    };
    for (const HiControl& c : kHiControls) {
        const QString caption = QString::fromLatin1(c.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
        case HiKind::check: {
            auto* b = new QCheckBox(caption, this);
            connect(b, &QCheckBox::clicked, this, [this, tag = c.tag] {
                if (!syncing_) {
                    form_.click(tag);
                    sync();
                }
            });
            w = b;
            break;
        }
        case HiKind::radio: {
            auto* b = new QRadioButton(caption, this);
            b->setAutoExclusive(false);
            connect(b, &QRadioButton::clicked, this, [this, tag = c.tag] {
                if (!syncing_) {
                    form_.click(tag);
                    sync();
                }
            });
            w = b;
            break;
        }
        case HiKind::button: {
            auto* b = new QPushButton(caption, this);
            connect(b, &QPushButton::clicked, this, [this, tag = c.tag] {
                form_.click(tag);
                sync();
            });
            w = b;
            break;
        }
        case HiKind::edit: {
            auto* e = new QDoubleSpinBox(this);
            e->setRange(c.lo, c.hi);
            e->setDecimals(c.decimals);
            if (!caption.isEmpty())
                e->setPrefix(caption + QLatin1Char(' '));
            connect(e, &QDoubleSpinBox::valueChanged, this, [this, tag = c.tag](double v) {
                if (!syncing_)
                    form_.setNumber(tag, v);
            });
            w = e;
            break;
        }
        case HiKind::text:
        case HiKind::label:
            w = new QLabel(caption, this);
            break;
        }
        if (c.tag != 0)
            controls_[c.tag] = w;
        place(c.group, w);
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    controls_[2] = cancel;
    controls_[1] = ok;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        status_ = form_.ok();
        QDialog::accept();
    });
    // The edits show the form's numbers once; later they keep what is typed.
    syncing_ = true;
    for (const HiControl& c : kHiControls)
        if (c.kind == HiKind::edit)
            static_cast<QDoubleSpinBox*>(controls_[c.tag])->setValue(form_.number(c.tag));
    syncing_ = false;
    sync();
}

HighImageDialog::~HighImageDialog() = default;

QWidget* HighImageDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it != controls_.end() ? it->second : nullptr;
}

void HighImageDialog::click(int tag)
{
    if (auto* b = qobject_cast<QAbstractButton*>(control(tag)))
        b->click();
}

void HighImageDialog::type(int tag, double value)
{
    if (auto* e = qobject_cast<QDoubleSpinBox*>(control(tag)))
        e->setValue(value);
}

void HighImageDialog::reject()
{
    status_ = form_.cancel();
    QDialog::reject();
}

void HighImageDialog::sync()
{
    syncing_ = true;
    for (const HiControl& c : kHiControls) {
        QWidget* w = control(c.tag);
        if (!w)
            continue;
        w->setVisible(form_.isShown(c.tag));
        w->setEnabled(form_.isEnabled(c.tag));
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
            b->setChecked(form_.isOn(c.tag));
        else if (c.kind == HiKind::text)
            static_cast<QLabel*>(w)->setText(form_.text(c.tag));
    }
    syncing_ = false;
}

statusT runHighImageDialog(HighImage* owner, QWidget* parent)
{
    if (!owner)
        return 256;
    HighImageDialog dialog(owner, parent);
    dialog.exec();
    return dialog.status();
}
