#include "tracking/view/QDotSynapseColourDialog.h"

#include "image/core/ColorLut.h"
#include "tracking/QDotSynapseColours.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QColor lutColour(const ColorLutRef& lut, int i)
{
    if (!lut)
        return QColor(i, i, i);
    const ColorLutColor c = lut->color(i);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// The table's 256 entries as 8 rows of 32 cells, row 0 at the top.
class SynColTableView : public QWidget {
public:
    SynColTableView(ColorLutRef lut, std::function<void(int)> clicked, QWidget* parent)
        : QWidget(parent), lut_(std::move(lut)), clicked_(std::move(clicked))
    {
        setObjectName(QStringLiteral("3"));
        setMinimumSize(256, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const double w = width() / 32.0, h = height() / 8.0;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 32; ++c)
                p.fillRect(QRectF(c * w, r * h, w + 0.5, h + 0.5), lutColour(lut_, 32 * r + c));
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        clicked_(qdotSynColClickIndex(e->position().x(), e->position().y(), 0, 0, width(), height()));
    }

private:
    ColorLutRef lut_;
    std::function<void(int)> clicked_;
};

const char* const kSlotTitles[6] = {"synaptic", "extrasynaptic", "outside", "perisynaptic as synaptic",
                                    "perisynaptic", "perisynaptic as extrasynaptic"};
const int kWellTags[4] = {23, 25, 28, 30};

void paintButton(QPushButton* b, const QColor& c)
{
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
}

} // namespace

std::function<bool(uint16_t rgb[3], QWidget* parent)>& qdotSynColourPicker()
{
    static std::function<bool(uint16_t rgb[3], QWidget* parent)> pick = [](uint16_t rgb[3], QWidget* parent) {
        const QColor now = QColor::fromRgba64(rgb[0], rgb[1], rgb[2]);
        const QColor c = QColorDialog::getColor(now, parent);
        if (!c.isValid())
            return false;
        const QRgba64 v = c.rgba64();
        rgb[0] = v.red();
        rgb[1] = v.green();
        rgb[2] = v.blue();
        return true;
    };
    return pick;
}

int runQDotSynapseColourDialog(QDotTrackerDisplay::SynCol& record, QWidget* parent)
{
    ColorLutRef lut = ColorLut::lutOfIndex(int16_t(record.words[0]), nullptr);
    if (!lut)
        lut = ColorLut::lutOfIndex(8025, nullptr);
    if (lut)
        lut->rgbs();
    QDotTrackerDisplay::SynCol work = record;
    int selected = 0;   // the synaptic slot

    QDialog d(parent);
    d.setObjectName(QStringLiteral("DialogQdotSynapseImageColor"));
    d.setWindowTitle(QStringLiteral("synapse image colours"));
    d.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton* slotButtons[6];
    QSpinBox* fields[6];
    QPushButton* wells[4];
    auto refresh = [&] {
        for (int s = 0; s < 6; ++s) {
            const int index = work.words[kQDotSynColSlots[s].word];
            paintButton(slotButtons[s], lutColour(lut, index));
            fields[s]->setValue(index);
            fields[s]->setEnabled(s == selected);
        }
        for (int k = 0; k < 4; ++k)
            paintButton(wells[k], QColor::fromRgba64(work.colours[k][0], work.colours[k][1], work.colours[k][2]));
    };
    auto* table = new SynColTableView(
        lut,
        [&](int index) {
            if (!qdotSynColSetSlot(work, kQDotSynColSlots[selected].word, index))
                QApplication::beep();
            refresh();
        },
        &d);
    auto* grid = new QGridLayout;
    for (int s = 0; s < 6; ++s) {
        slotButtons[s] = new QPushButton(QString::fromLatin1(kSlotTitles[s]), &d);
        slotButtons[s]->setObjectName(QString::number(kQDotSynColSlots[s].button));
        slotButtons[s]->setAutoDefault(false);
        QObject::connect(slotButtons[s], &QPushButton::clicked, &d, [&, s] {
            selected = s;
            refresh();
        });
        fields[s] = new QSpinBox(&d);
        fields[s]->setObjectName(QString::number(kQDotSynColSlots[s].field));
        fields[s]->setRange(0, 255);
        fields[s]->setReadOnly(true);
        fields[s]->setButtonSymbols(QAbstractSpinBox::NoButtons);
        grid->addWidget(slotButtons[s], s, 0);
        grid->addWidget(fields[s], s, 1);
    }
    for (int k = 0; k < 4; ++k) {
        wells[k] = new QPushButton(QStringLiteral("colour %1").arg(k + 1), &d);
        wells[k]->setObjectName(QString::number(kWellTags[k]));
        wells[k]->setAutoDefault(false);
        QObject::connect(wells[k], &QPushButton::clicked, &d, [&, k] {
            uint16_t rgb[3] = {work.colours[k][0], work.colours[k][1], work.colours[k][2]};
            if (qdotSynColourPicker() && qdotSynColourPicker()(rgb, &d))
                std::copy(rgb, rgb + 3, work.colours[k]);
            refresh();
        });
        grid->addWidget(wells[k], k, 2);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(table);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    refresh();
    if (d.exec() != QDialog::Accepted)
        return 257;
    record = work;
    return 0;
}
