#include "image/tools/ColorLutEditorDialog.h"

#include "image/tools/ColorLutEditor.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace editClut;
constexpr const char* kEditClutNib = "EditCLUT";

// One colour box: 0 the curves of the three components, 1 the colours, 2-4 red, green or blue
// alone.
class ClutColourBox : public QWidget {
public:
    ClutColourBox(int kind, QWidget* parent = nullptr) : QWidget(parent), kind_(kind) { setMinimumSize(128, kind ? 16 : 80); }
    ColorLutRef lut;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!lut)
            return;
        const heapT<ColorLut::Entry>& rgbs = lut->rgbs();
        if (rgbs.count() < 256)
            return;
        const ColorLut::Entry* e = rgbs.data();
        QPainter p(this);
        const double w = width(), h = height();
        if (kind_ == 0) {
            const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
            const QColor strokes[3] = {Qt::blue, Qt::green, Qt::red};
            for (int c = 2; c >= 0; --c) {
                QPainterPath path;
                for (int i = 0; i < 256; ++i) {
                    const unsigned short v = c == 0 ? e[i].x : c == 1 ? e[i].y : e[i].z;
                    const QPointF pt(inner.left() + inner.width() * i / 255.0, inner.bottom() - double(v) / 65536.0 * inner.height());
                    i == 0 ? path.moveTo(pt) : path.lineTo(pt);
                }
                p.setPen(QPen(strokes[2 - c], 1.0));
                p.drawPath(path);
            }
            p.setPen(QPen(palette().color(QPalette::Text), 1.0));
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        for (int i = 0; i < 256; ++i) {
            int r = e[i].x >> 8, g = e[i].y >> 8, b = e[i].z >> 8;
            if (kind_ == 2) g = b = 0;
            if (kind_ == 3) r = b = 0;
            if (kind_ == 4) r = g = 0;
            p.fillRect(QRectF(w * i / 256.0, 0, w / 256.0 + 0.5, h), QColor(r, g, b));
        }
    }

private:
    int kind_;
};

WindowNS* buildEditClut(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(460, 420)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Edit LUT"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* lists = new QGridLayout;
    const std::pair<int64_t, const char*> listTags[] = {{kListApp, "Application"}, {kListUser, "User"}, {kListFile, "File"}};
    int row = 0;
    for (const auto& [tag, title] : listTags) {
        lists->addWidget(new QLabel(QString::fromLatin1(title)), row, 0);
        auto* c = tagged(new QComboBox, tag);
        setControlActionNS(c, "action:", owner);
        lists->addWidget(c, row, 1);
        ++row;
    }
    auto button = [owner](int64_t tag, const char* title) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
        setControlActionNS(b, "action:", owner);
        return b;
    };
    lists->addWidget(button(kRemoveUser, "Remove"), 1, 2);
    lists->addWidget(button(kRemoveFile, "Remove"), 2, 2);
    layout->addLayout(lists);
    auto* fields = new QGridLayout;
    const std::pair<int64_t, const char*> fieldTags[] = {
        {kName, "Name"}, {kIndex, "Number"}, {kFormulaR, "Red (x)"}, {kFormulaG, "Green (x)"}, {kFormulaB, "Blue (x)"}};
    row = 0;
    for (const auto& [tag, title] : fieldTags) {
        fields->addWidget(new QLabel(QString::fromLatin1(title)), row, 0);
        auto* e = tagged(new QLineEdit, tag);
        setControlActionNS(e, "action:", owner);
        fields->addWidget(e, row, 1);
        ++row;
    }
    fields->addWidget(tagged(new QLabel, kCategory), row, 1);
    layout->addLayout(fields);
    auto* boxes = new QVBoxLayout;
    for (int kind = 0; kind < 5; ++kind) {
        auto* box = new ClutColourBox(kind);
        box->setObjectName(QStringLiteral("clutBox%1").arg(kind));
        boxes->addWidget(box);
    }
    layout->addLayout(boxes);
    auto* actions = new QHBoxLayout;
    actions->addWidget(button(kUpdateOriginal, "Update original"));
    actions->addWidget(button(kPutToUser, "Add to user LUTs"));
    actions->addWidget(button(kPutToFile, "Add to file LUTs"));
    layout->addLayout(actions);
    addOkCancel(w, layout, owner);
    return w;
}

void fillClutList(dialogT& d, int64_t tag, const ColorLutList& list, int selected)
{
    auto* c = qobject_cast<QComboBox*>(d.viewWithTag(tag));
    if (!c)
        return;
    const QSignalBlocker quiet(c);
    c->clear();
    for (const ColorLutRef& lut : list)
        c->addItem(QStringLiteral("%1 %2").arg(lut->index).arg(lut->name));
    c->setCurrentIndex(selected);
}

int selectedClutRow(dialogT& d, int64_t tag)
{
    auto* c = qobject_cast<QComboBox*>(d.viewWithTag(tag));
    return c ? c->currentIndex() : -1;
}

void showClutEditor(dialogT& d, ColorLutEditor& e)
{
    fillClutList(d, kListApp, e.lutsApp, e.category == ColorLutEditor::kAppProper ? e.selectedRow : -1);
    fillClutList(d, kListUser, e.lutsUser, e.category == ColorLutEditor::kUserPref ? e.selectedRow : -1);
    fillClutList(d, kListFile, e.lutsFile, e.category == ColorLutEditor::kFileProper ? e.selectedRow : -1);
    d.setString(kName, e.clut->name);
    d.setStringf(kIndex, "%d", int(e.clut->index));
    d.setString(kFormulaR, e.clut->formulaR);
    d.setString(kFormulaG, e.clut->formulaG);
    d.setString(kFormulaB, e.clut->formulaB);
    d.setString(kCategory, e.categoryText());
    d.hiliteControl(kUpdateOriginal, e.canUpdateOriginal());
    if (QWidget* root = d.controlRoot())
        for (QWidget* child : root->findChildren<QWidget*>())
            // The box has no meta-object of its own, so qobject_cast cannot tell it apart.
            if (auto* box = dynamic_cast<ClutColourBox*>(child)) {
                box->lut = e.clut;
                box->update();
            }
}

} // namespace

statusT colorLutEditorWith(ImageBase* image, const std::function<int64_t(dialogT&)>& pass,
                           const std::function<statusT(const QString&)>& confirm)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kEditClutNib), buildEditClut);
    }
    dialogT dlg(kEditClutNib);
    if (!dlg.isOpen())
        return 256;
    ColorLutEditor editor(image);
    for (;;) {
        showClutEditor(dlg, editor);
        const int64_t hit = pass(dlg);
        switch (hit) {
        case 1:
            if (editor.finish(true, confirm) == 0)
                return 0;
            break;
        case 2:
            editor.finish(false, confirm);
            return 257;
        case kFormulaR:
        case kFormulaG:
        case kFormulaB:
            editor.clut->formulaR = dlg.getString(kFormulaR);
            editor.clut->formulaG = dlg.getString(kFormulaG);
            editor.clut->formulaB = dlg.getString(kFormulaB);
            editor.formulaChanged();
            break;
        case kName:
        case kIndex:
            editor.clut->name = dlg.getString(kName);
            editor.clut->index = int16_t(std::clamp(dlg.getInt(kIndex), -32768, 32767));
            editor.paramChanged();
            break;
        case kListApp:
        case kListUser:
        case kListFile: {
            const ColorLutList& list = hit == kListApp ? editor.lutsApp : hit == kListUser ? editor.lutsUser : editor.lutsFile;
            const int row = selectedClutRow(dlg, hit);
            if (row >= 0 && row < list.size())
                editor.selectLut(list[row]);
            break;
        }
        case kUpdateOriginal: editor.updateOriginal(); break;
        case kPutToUser: editor.putToUserPref(); break;
        case kPutToFile: editor.putToFileProper(); break;
        case kRemoveUser: editor.removeLut(false, selectedClutRow(dlg, kListUser)); break;
        case kRemoveFile: editor.removeLut(true, selectedClutRow(dlg, kListFile)); break;
        default:
            if (hit < 0)
                return 257;
            break;
        }
    }
}
