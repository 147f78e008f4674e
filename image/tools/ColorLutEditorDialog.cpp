#include "image/tools/ColorLutEditorDialog.h"

#include "image/tools/ColorLutEditor.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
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

// A list whose rows a right click does not select: it opens the context menu on the clicked row
// and leaves the edited table as it is.
class ClutTableWidget : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::RightButton) {
            e->accept();
            return;
        }
        QTableWidget::mousePressEvent(e);
    }
};

// One list: a row per table with its number and name; a row the user selects is sent as the
// table's action. The user's and the stored list have a context menu (made by the editor).
QTableWidget* clutTable(int64_t tag, WindowControllerNS* owner)
{
    auto* t = tagged(new ClutTableWidget(0, 2), tag);
    t->setHorizontalHeaderLabels({QStringLiteral("Number"), QStringLiteral("Name")});
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setMinimumSize(130, 110);
    if (tag != kListApp)
        t->setContextMenuPolicy(Qt::CustomContextMenu);
    setControlActionNS(t, "action:", owner);
    // The editor's own selection is made with the table's signals blocked.
    QObject::connect(t, &QTableWidget::itemSelectionChanged, t, [t] { sendControlActionNS(t); });
    return t;
}

WindowNS* buildEditClut(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 120), QSizeF(470, 600)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Edit LUT"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* lists = new QGridLayout;
    const std::pair<int64_t, const char*> listTags[] = {{kListApp, "Application"}, {kListUser, "User"}, {kListFile, "File"}};
    int column = 0;
    for (const auto& [tag, title] : listTags) {
        lists->addWidget(new QLabel(QString::fromLatin1(title)), 0, column);
        lists->addWidget(clutTable(tag, owner), 1, column);
        ++column;
    }
    auto button = [owner](int64_t tag, const char* title) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
        setControlActionNS(b, "action:", owner);
        return b;
    };
    layout->addLayout(lists);
    auto* fields = new QGridLayout;
    const std::pair<int64_t, const char*> fieldTags[] = {
        {kName, "Name"}, {kIndex, "Number"}, {kFormulaR, "Red (x)"}, {kFormulaG, "Green (x)"}, {kFormulaB, "Blue (x)"}};
    int row = 0;
    for (const auto& [tag, title] : fieldTags) {
        fields->addWidget(new QLabel(QString::fromLatin1(title)), row, 0);
        auto* e = tagged(new QLineEdit, tag);
        setControlActionNS(e, "action:", owner);
        fields->addWidget(e, row, 1);
        ++row;
    }
    auto* byFormula = tagged(new QCheckBox(QStringLiteral("by formula")), kByFormula);
    setControlActionNS(byFormula, "action:", owner);
    fields->addWidget(byFormula, row, 1);
    ++row;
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
    auto* t = qobject_cast<QTableWidget*>(d.viewWithTag(tag));
    if (!t)
        return;
    const QSignalBlocker quiet(t);
    t->clearSelection();
    t->setRowCount(int(list.size()));
    for (int row = 0; row < list.size(); ++row) {
        t->setItem(row, 0, new QTableWidgetItem(QString::number(list[row]->index)));
        t->setItem(row, 1, new QTableWidgetItem(list[row]->name));
    }
    if (selected >= 0 && selected < t->rowCount()) {
        t->selectRow(selected);
        t->scrollToItem(t->item(selected, 0));
    }
}

int selectedClutRow(dialogT& d, int64_t tag)
{
    auto* t = qobject_cast<QTableWidget*>(d.viewWithTag(tag));
    const QList<QTableWidgetItem*> items = t ? t->selectedItems() : QList<QTableWidgetItem*>();
    return items.isEmpty() ? -1 : items.front()->row();
}

// The context menu of the user's and the stored table while the editor runs: it notes the
// clicked row and offers "Remove", whose item ends the dialog's turn.
class ClutTableMenus {
public:
    ClutTableMenus(dialogT& d, ColorLutEditor& editor)
    {
        auto* user = qobject_cast<QTableWidget*>(d.viewWithTag(kListUser));
        auto* stored = qobject_cast<QTableWidget*>(d.viewWithTag(kListFile));
        for (QTableWidget* t : {user, stored}) {
            if (!t)
                continue;
            connections_.append(QObject::connect(t, &QWidget::customContextMenuRequested, t,
                                                 [&d, &editor, t, stored](const QPoint& at) {
                const int row = t->indexAt(at).row();
                editor.menuWillOpen(t == stored ? row : -1, t == stored ? -1 : row);
                QMenu menu(t);
                QAction* remove = menu.addAction(QStringLiteral("Remove"));
                remove->setEnabled(row >= 0);
                QObject::connect(remove, &QAction::triggered, t, [&d] { d.action(kRemoveLut); });
                menu.exec(t->viewport()->mapToGlobal(at));
            }));
        }
    }
    ~ClutTableMenus()
    {
        for (const QMetaObject::Connection& c : connections_)
            QObject::disconnect(c);
    }
    ClutTableMenus(const ClutTableMenus&) = delete;
    ClutTableMenus& operator=(const ClutTableMenus&) = delete;

private:
    QList<QMetaObject::Connection> connections_;
};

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
    d.setControlState(kByFormula, e.clut->byFormula);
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
    const ClutTableMenus menus(dlg, editor);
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
        case kByFormula:
            editor.byFormulaChanged(dlg.isControlOn(kByFormula));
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
        case kRemoveLut: editor.removeMenuLut(); break;
        default:
            if (hit < 0)
                return 257;
            break;
        }
    }
}
