#include "tracking/view/QDotColourSelector.h"

#include "image/core/ColorLut.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/QDotColorCoding.h"
#include "tracking/QDotTrackOverlay.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QColor materialColour(int m)
{
    const QDotMaterial& mat = QDotColorCodingT::material(m);
    float c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = std::clamp(std::max({mat.ambient[k], mat.diffuse[k], mat.specular[k]}), 0.f, 1.f);
    return QColor::fromRgbF(c[0], c[1], c[2]);
}

// The colour table as the gamma bends it: line i in the colour the D mapping gives i / 256,
// entry 0 at the bottom edge and the table's end at the top, as a colour scale stands.
class GammaLutView : public QWidget {
public:
    GammaLutView(const QDotTrackerT& tracker, QWidget* parent) : QWidget(parent), tracker_(tracker)
    {
        setObjectName(QStringLiteral("lut"));
        setMinimumSize(40, 128);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QDotTrackerDisplay& d = tracker_.display;
        ColorLutRef lut = ColorLut::lutOfIndex(d.lutIndex == 0 ? 8000 : d.lutIndex, tracker_.image);
        if (!lut)
            return;
        lut->rgbs();
        for (int i = 0; i < 256; ++i) {
            const ColorLutColor c = lut->color(qdotColourIndex(i / 256.0, 0, 1, d.gamma));
            p.setPen(QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)));
            // The first and the last line lie on the bar's bottom and top pixel rows.
            const double y = double(height() - 1) * (1 - i / 255.0);
            p.drawLine(QPointF(0, y), QPointF(width(), y));
        }
    }

private:
    const QDotTrackerT& tracker_;
};

} // namespace

int runQDotColourSelector(QDotTrackerT& tracker, int64_t spot, QWidget* parent, const std::function<void()>& changed)
{
    QDotTrackerDisplay& d = tracker.display;
    const QDotTrackerDisplay before = d;
    auto notify = [&] {
        if (changed)
            changed();
    };
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("DialogQDTrackerColorSelector"));
    dlg.setWindowTitle(QStringLiteral("trajectory colours"));
    if (parent)
        dlg.setWindowModality(Qt::WindowModal);
    auto* lutView = new GammaLutView(tracker, &dlg);
    auto* wells = new QGridLayout;
    for (int m = 0; m < QDotColorCodingT::kMaterials; ++m) {
        auto* w = new QPushButton(&dlg);
        w->setObjectName(QString::number(10 + m));
        w->setFixedSize(22, 22);
        w->setAutoDefault(false);
        w->setStyleSheet(QStringLiteral("background-color: %1").arg(materialColour(m).name()));
        QObject::connect(w, &QPushButton::clicked, &dlg, [&, m] {
            if (spot < -1)
                return;
            d.palette[size_t(QDotColorCodingT::paletteSlot(spot))] = uint8_t(m);
            notify();
        });
        wells->addWidget(w, m / 8, m % 8);
    }
    auto* tables = new QComboBox(&dlg);
    tables->setObjectName(QStringLiteral("100"));
    // Ordered by table number; tables without a name are left out.
    std::vector<std::pair<int, QString>> entries;
    for (const ColorLutRef& lut : ColorLut::lutsWithImage(tracker.image))
        if (lut && !lut->name.isEmpty())
            entries.emplace_back(lut->index, lut->name);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, name] : entries)
        tables->addItem(name, index);
    tables->setCurrentIndex(tables->findData(int(d.lutIndex)));
    QObject::connect(tables, &QComboBox::activated, &dlg, [&](int i) {
        d.lutIndex = int16_t(tables->itemData(i).toInt());
        lutView->update();
        notify();
    });
    auto* modes = new QButtonGroup(&dlg);
    auto* palette = new QRadioButton(QStringLiteral("palette"), &dlg);
    auto* byD = new QRadioButton(QStringLiteral("D"), &dlg);
    palette->setObjectName(QStringLiteral("101.0"));
    byD->setObjectName(QStringLiteral("101.1"));
    modes->addButton(palette, 0);
    modes->addButton(byD, 1);
    (d.codingMode == 0 ? palette : byD)->setChecked(true);
    auto field = [&](int tag, double v) {
        auto* f = new QLineEdit(QString::asprintf("%f", v), &dlg);
        f->setObjectName(QString::number(tag));
        // The item number, as the program's other dialogs carry theirs.
        f->setProperty("tag", tag);
        return f;
    };
    QLineEdit* gamma = field(103, d.gamma);
    QLineEdit* dMax = field(105, d.dMax);
    QLineEdit* dMin = field(106, d.dMin);
    QObject::connect(gamma, &QLineEdit::editingFinished, &dlg, [&] {
        bool ok = false;
        const double g = gamma->text().toDouble(&ok);
        if (ok && std::isfinite(g)) {
            d.gamma = g;
            lutView->update();
            notify();
        }
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* form = new QGridLayout;
    form->addWidget(tables, 0, 0, 1, 2);
    form->addWidget(palette, 1, 0);
    form->addWidget(byD, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("gamma"), &dlg), 2, 0);
    form->addWidget(gamma, 2, 1);
    form->addWidget(new QLabel(QStringLiteral("D max"), &dlg), 3, 0);
    form->addWidget(dMax, 3, 1);
    form->addWidget(new QLabel(QStringLiteral("D min"), &dlg), 4, 0);
    form->addWidget(dMin, 4, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(lutView);
    top->addLayout(form);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addLayout(wells);
    layout->addLayout(top);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) {
        // Every live change taken back: table, gamma and palette.
        d.palette = before.palette;
        d.lutIndex = before.lutIndex;
        d.gamma = before.gamma;
        notify();
        return 257;
    }
    d.codingMode = modes->checkedId() == 1 ? 1 : 0;
    bool okMin = false, okMax = false;
    const double lo = dMin->text().toDouble(&okMin), hi = dMax->text().toDouble(&okMax);
    if (okMin && std::isfinite(lo))
        d.dMin = lo;
    if (okMax && std::isfinite(hi))
        d.dMax = hi;
    notify();
    return 0;
}
