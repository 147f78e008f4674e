#include "acquisition/view/CameraPanelDialogs.h"

#include "acquisition/view/BioImageDialogWindow.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/CursorNS.h"
#include "ui/ModalDialogNS.h"
#include "ui/SlideTextEditNS.h"
#include "acquisition/ObjectiveList.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "platform/dispatch/qvAppFlags.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"

#include "acquisition/BioImageDialogParam.h"
#include "sequence/core/view/BackgroundPrefDialog.h"
#include "ratio/view/RatioCaParamDialog.h"
#include "sequence/core/view/RoiColorDialog.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "acquisition/acquisitionUtils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace {

const char* const kObjectiveNib = "DialogListObjective";
const char* const kExpsetNib = "DialogBioImageDialogExpset";
const char* const kMarkNib = "DialogExternalCmdWithMark";
const char* const kWViewNib = "DialogBioImageOnlineWviewOption";
const char* const kCutoffNib = "DialogFullframeAutogainCutoff";
const char* const kBackgroundNib = "DialogBackgroundMenu";
const char* const kConfirmSaveNib = "DialogConfirmSave";
const char* const kConfirmAutoSaveNib = "DialogBioImageDialogConfirmAutoSave";
// Take of the background dialog; rows k = 0 .. 7 have the controls 7 (k + 1) + 0 .. 6.
constexpr int64_t kBackgroundTakeItem = 66;

// Tags of the parameter-set check boxes and the mask bit of each.
constexpr struct {
    int tag;
    uint32_t bit;
    const char* label;
} kExpsetBoxes[] = {
    {4, 0x0001, "binning"},          {5, 0x0002, "sub-regions"},       {6, 0x0004, "fast continuous"},
    {7, 0x0008, "exposure and interval"}, {8, 0x0010, "frame count"}, {9, 0x0020, "frame layout"},
    {10, 0x0040, "segment series"},  {11, 0x0080, "segment interval"}, {12, 0x0100, "full frames with sequence"},
    {13, 0x0200, "camera / A-D link"}, {14, 0x0400, "filter drive and shutter"},
};

// The drag shared by both panels' buttons: one drag happens at a time.
struct CutoffDrag {
    QPointF press;
    bool dragged = false;
} gCutoffDrag;

WindowNS* buildObjectiveList(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(120, 120), QSizeF(360, 300)), WindowNS::Titled | WindowNS::Resizable);
    w->setTitle(QStringLiteral("Objectives"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* table = tagged(new QTableWidget(0, 2), 3);
    table->setHorizontalHeaderLabels({QStringLiteral("name"), QStringLiteral("pixel size (um)")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(table);
    // Adding and removing rows edits the table in place: they are no items of the dialog.
    auto* row = new QHBoxLayout;
    for (const auto& [tag, title] : {std::pair{4, "add"}, std::pair{5, "remove"}})
        row->addWidget(tagged(new QPushButton(QObject::tr(title)), tag));
    row->addStretch(1);
    layout->addLayout(row);
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildExpsetDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(140, 140), QSizeF(300, 320)), WindowNS::Titled);
    w->setTitle(QStringLiteral("Parameter set"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(new QLabel(QObject::tr("Settings the set brings back:")));
    for (const auto& box : kExpsetBoxes)
        layout->addWidget(tagged(new QCheckBox(QObject::tr(box.label)), box.tag));
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildMarkDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(140, 140), QSizeF(420, 180)), WindowNS::Titled);
    w->setTitle(QStringLiteral("Command with the mark button"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(tagged(new QCheckBox(QObject::tr("send the command")), 3));
    layout->addWidget(tagged(new QLineEdit, 5));
    auto* note = tagged(new QLabel, 6);
    note->setWordWrap(true);
    layout->addWidget(note);
    addOkCancel(w, layout, owner);
    return w;
}

WindowNS* buildWViewDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(160, 160), QSizeF(300, 130)), WindowNS::Titled);
    w->setTitle(QStringLiteral("W-View offsets"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QObject::tr("x offset (pixels)")), 0, 0);
    grid->addWidget(tagged(new QLineEdit, 6), 0, 1);
    grid->addWidget(new QLabel(QObject::tr("y offset (pixels)")), 1, 0);
    grid->addWidget(tagged(new QLineEdit, 8), 1, 1);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

// The offsets of the second W-View image: true after OK (the offsets are taken as typed; the
// next overlap computation clamps them to the frame).
bool runWViewDialog(BioImageDialog&)
{
    dialogT d(kWViewNib);
    if (!d.isOpen())
        return false;
    d.setInt(6, BioImageDialog::wviewOfsX);
    d.setInt(8, BioImageDialog::wviewOfsY);
    int64_t item = 0;
    while (item != 1 && item != 2)
        item = d.runModalLoop(false);
    if (item != 1)
        return false;
    BioImageDialog::wviewOfsX = d.getInt(6);
    BioImageDialog::wviewOfsY = d.getInt(8);
    return true;
}

WindowNS* buildCutoffDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(160, 160), QSizeF(300, 150)), WindowNS::Titled);
    w->setTitle(QStringLiteral("Auto-gain cut-off"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QObject::tr("low cut-off (%)")), 0, 0);
    grid->addWidget(tagged(new QLineEdit, 6), 0, 1);
    grid->addWidget(new QLabel(QObject::tr("high cut-off (%)")), 1, 0);
    grid->addWidget(tagged(new QLineEdit, 7), 1, 1);
    layout->addLayout(grid);
    auto* reset = tagged(new QPushButton(QObject::tr("reset")), 8);
    setControlActionNS(reset, "action:", owner);
    layout->addWidget(reset);
    addOkCancel(w, layout, owner);
    return w;
}

// The cut-offs as numbers: "reset" shows 0 and 100; true with the typed pair after OK.
bool runCutoffDialog(BioImageDialog&, int32_t* low, int32_t* high)
{
    dialogT d(kCutoffNib);
    if (!d.isOpen())
        return false;
    d.setInt(6, *low);
    d.setInt(7, *high);
    for (;;) {
        const int64_t item = d.runModalLoop(false);
        if (item == 8) {
            d.setInt(6, 0);
            d.setInt(7, 100);
        } else if (item == 1) {
            *low = d.getInt(6);
            *high = d.getInt(7);
            return true;
        } else if (item == 2 || item < 0) {
            return false;
        }
    }
}

// A question with its buttons in a row, the default last; each button ends the loop with its item.
WindowNS* buildQuestion(WindowControllerNS* owner, const QString& title, const QString& text,
                        std::initializer_list<std::pair<int64_t, const char*>> buttons)
{
    auto* w = new WindowNS(QRectF(QPointF(180, 180), QSizeF(460, 130)), WindowNS::Titled);
    w->setTitle(title);
    auto* layout = new QVBoxLayout(w->contentView());
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* last = nullptr;
    for (const auto& [item, name] : buttons) {
        last = tagged(new QPushButton(QObject::tr(name)), item);
        setControlActionNS(last, "action:", owner);
        row->addWidget(last);
    }
    if (last)
        last->setDefault(true);
    layout->addLayout(row);
    return w;
}

WindowNS* buildConfirmSaveDialog(WindowControllerNS* owner)
{
    return buildQuestion(owner, QStringLiteral("Save the sequence?"),
                         QObject::tr("The last sequence run is not saved. Save it before its frames are replaced?"),
                         {{1, "Don't Save"}, {6, "Cancel"}, {5, "Other File…"}, {2, "Save"}});
}

WindowNS* buildConfirmAutoSaveDialog(WindowControllerNS* owner)
{
    return buildQuestion(owner, QStringLiteral("Segment series"),
                         QObject::tr("The segments of the series are saved, but auto-save is off. Switch auto-save on "
                                     "and start the series?"),
                         {{3, "Cancel"}, {2, "Auto-save On"}});
}

// Runs a question until one of its answers; closing the window counts as the cancelling one.
int runQuestion(const char* nib, std::initializer_list<int64_t> answers, int cancel)
{
    dialogT d(nib);
    if (!d.isOpen())
        return cancel;
    for (;;) {
        const int64_t item = d.runModalLoop(false);
        if (item < 0)
            return cancel;
        for (int64_t a : answers)
            if (item == a)
                return int(item);
    }
}

WindowNS* buildBackgroundDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(140, 140), QSizeF(520, 330)), WindowNS::Titled);
    w->setTitle(QStringLiteral("Background images"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    const char* const heads[] = {"", "bin x", "", "bin y", "exposure (ms)", "average", "min/max/mean"};
    for (int c = 0; c < 7; ++c)
        grid->addWidget(new QLabel(QObject::tr(heads[c])), 0, c);
    for (int k = 0; k < 8; ++k) {
        const int64_t b = 7 * (k + 1);
        auto* use = tagged(new QCheckBox(QStringLiteral("back%1").arg(k + 1)), b);
        grid->addWidget(use, k + 1, 0);
        setControlActionNS(use, "action:", owner);
        for (int64_t t : {b + 1, b + 3, b + 4, b + 5}) {
            auto* field = tagged(new SlideTextEditNS, t);
            field->setMaximumWidth(90);
            grid->addWidget(field, k + 1, int(t - b));
        }
        grid->addWidget(tagged(new QLabel(QStringLiteral("x")), b + 2), k + 1, 2);
        grid->addWidget(tagged(new QLabel, b + 6), k + 1, 6);
    }
    layout->addLayout(grid);
    auto* take = tagged(new QPushButton(QObject::tr("Take")), kBackgroundTakeItem);
    setControlActionNS(take, "action:", owner);
    layout->addWidget(take);
    addOkCancel(w, layout, owner);
    return w;
}

// The background dialog: each row shows and edits one background; Take takes every background in
// use (its failure is shown here); Cancel brings the settings back, the images taken stay.
void runBackgroundDialog(BioImageDialog& panel)
{
    dialogT d(kBackgroundNib, nullptr, "imaging.html#takebackground");
    if (!d.isOpen())
        return;
    // Binnings 1 to 99 by 1, exposure 1 to 9999 ms by 10, frames to average 1 to 9999 by 1.
    static constexpr double kLimits[8] = {1, 99, 1, 99, 1, 9999, 1, 9999};
    static constexpr double kSteps[4] = {1, 1, 10, 1};
    const QString formats[4];
    for (int k = 0; k < 8; ++k) {
        const int64_t b = 7 * (k + 1);
        const auto fields = d.slideTextEdits(b + 1, b + 3, b + 4, b + 5);
        setupSlideTextEdits(fields.data(), 0x01000101, kLimits, 0, nullptr, nullptr, kSteps, formats, nullptr);
    }
    std::vector<uint8_t> snapshot(bdp::kBackSize);
    panel.storeBackgroundParam(snapshot.data());
    for (;;) {
        for (int k = 0; k < 8; ++k) {
            const int64_t b = 7 * (k + 1);
            const BioImageDialog::BackgroundRow row = panel.backgroundRow(k);
            d.turnControl(b, row.inUse, true);
            for (int64_t t = b + 1; t <= b + 6; ++t)
                d.showControl(t, row.inUse);
            if (!row.inUse)
                continue;
            d.setInt(b + 1, row.binX);
            d.setInt(b + 3, row.binY);
            d.setString(b + 4, row.exposureMs);
            d.setInt(b + 5, row.averageN);
            d.setString(b + 6, row.range);
        }
        const int64_t item = d.runModalLoop(false);
        if (item == kBackgroundTakeItem) {
            for (int64_t t : {int64_t(1), kBackgroundTakeItem, int64_t(2)})
                d.hiliteControl(t, false);
            alertErrorCode(panel.takeBackgrounds());
            for (int64_t t : {int64_t(1), kBackgroundTakeItem, int64_t(2)})
                d.hiliteControl(t, true);
        } else if (item == 1) {
            return;
        } else if (item == 2 || item < 0) {
            panel.loadBackgroundParam(snapshot.data());
            return;
        } else if (item >= 7 && item <= 62) {
            const bool box = (item - 7) % 7 == 0;
            panel.backgroundDialogItem(int(item), box ? (d.isControlOn(item) ? 1.0 : 0.0) : d.getDouble(item));
        }
        if (panel.window())
            panel.window()->refresh();
    }
}

WindowNS* panelWindowOf(BioImageDialog& panel)
{
    auto* sides = dynamic_cast<BioImageDialogWindows*>(panel.window());
    return sides ? sides->panelWindow()->window() : nullptr;
}

// The parameter-set dialog as a sheet of the panel window, opened with the boxes of *mask.
bool runExpsetDialog(BioImageDialog& panel, uint32_t* mask)
{
    dialogT d(kExpsetNib);
    if (!d.isOpen())
        return false;
    for (const auto& box : kExpsetBoxes)
        d.turnControl(box.tag, (*mask & box.bit) != 0, true);
    if (WindowNS* parent = panelWindowOf(panel))
        d.window()->beginSheetOn(parent);
    int64_t item = 0;
    while (item != 1 && item != 2)
        item = d.runModalLoop(false);
    if (item != 1)
        return false;
    uint32_t m = 0;
    for (const auto& box : kExpsetBoxes)
        if (d.isControlOn(box.tag))
            m |= box.bit;
    *mask = m;
    return true;
}

void runMarkDialog(BioImageDialog& panel)
{
    dialogT d(kMarkNib);
    if (!d.isOpen())
        return;
    d.turnControl(3, panel.sendCmdWithMark, true);
    d.setString(5, panel.externalCmdWithMarkStr);
    d.setString(6, QStringLiteral("Use %1 port of the USB-serial adaptor. Pressing the 'mark'button with Control key "
                                  "pressed, or pressing by right button will deliver this command.")
                       .arg(QStringLiteral("the second")));
    int64_t item = 0;
    while (item != 1 && item != 2)
        item = d.runModalLoop(false);
    if (item == 1)
        panel.setMarkCommand(d.getString(5), d.isControlOn(3));
}

} // namespace

// ---- the cut-off button ---------------------------------------------------------------------

FullAutoGainCutoffButtonNS::FullAutoGainCutoffButtonNS(QWidget* parent) : QPushButton(parent) {}

BioImageDialog* FullAutoGainCutoffButtonNS::panel() const
{
    auto* w = dynamic_cast<BioImageDialogWindowT*>(windowtOf(WindowNS::windowOf(this)));
    return w ? w->panel : nullptr;
}

bool FullAutoGainCutoffButtonNS::event(QEvent* event)
{
    // A disabled widget drops mouse events before its handlers see them.
    if (!isEnabled()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: mousePressEvent(static_cast<QMouseEvent*>(event)); return true;
        case QEvent::MouseMove: mouseMoveEvent(static_cast<QMouseEvent*>(event)); return true;
        case QEvent::MouseButtonRelease: mouseReleaseEvent(static_cast<QMouseEvent*>(event)); return true;
        default: break;
        }
    }
    return QPushButton::event(event);
}

void FullAutoGainCutoffButtonNS::mousePressEvent(QMouseEvent* event)
{
    // Only the left button presses, drags and clicks the button; the others go on to the window
    // as any button's do.
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // The button's own press tracking does not run: a drag must not end as a click.
    setDown(true);
    gCutoffDrag.press = event->position();
    gCutoffDrag.dragged = false;
    event->accept();
}

void FullAutoGainCutoffButtonNS::mouseMoveEvent(QMouseEvent* event)
{
    BioImageDialog* p = panel();
    if (!p || !(event->buttons() & Qt::LeftButton))
        return;
    // Every move counts the whole distance from the press point again.
    const QPointF d = event->position() - gCutoffDrag.press;
    int32_t low = p->fullImage.autoGainMinCut, high = p->fullImage.autoGainMaxCut;
    dragAutoGainCutoffs(&low, &high, d.x(), d.y());
    p->fullImage.autoGainMinCut = low;
    p->fullImage.autoGainMaxCut = high;
    if (auto* w = windowtOf(WindowNS::windowOf(this)))
        updateCutoffButton(*p, *w);
    gCutoffDrag.dragged = true;
    event->accept();
}

void FullAutoGainCutoffButtonNS::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    setDown(false);
    event->accept();
    if (!gCutoffDrag.dragged)
        click();
}

void FullAutoGainCutoffButtonNS::enterEvent(QEnterEvent* event)
{
    BioImageDialog* p = panel();
    if (QCursor* upDown = cursorForID(18005); upDown && p && (p->status & BioImageDialog::kFocus))
        setCursor(*upDown);
    QPushButton::enterEvent(event);
}

void FullAutoGainCutoffButtonNS::leaveEvent(QEvent* event)
{
    unsetCursor();
    QPushButton::leaveEvent(event);
}

void updateCutoffButton(BioImageDialog& panel, windowT& panelWindow)
{
    panelWindow.hiliteControl(126, panel.fullImage.isAutoGain);
    if (auto* b = qobject_cast<QAbstractButton*>(panelWindow.viewWithTag(126)))
        b->setText(QStringLiteral("%1/%2").arg(panel.fullImage.autoGainMinCut).arg(panel.fullImage.autoGainMaxCut));
}

// ---- the objective list --------------------------------------------------------------------

DialogListObjective::DialogListObjective(BioImageDialog* p) : dialogT(kObjectiveNib), panel(p)
{
    QTableWidget* t = table();
    if (!t)
        return;
    if (auto* add = qobject_cast<QPushButton*>(viewWithTag(4)))
        QObject::connect(add, &QPushButton::clicked, t, [t] { t->insertRow(t->rowCount()); });
    if (auto* remove = qobject_cast<QPushButton*>(viewWithTag(5)))
        QObject::connect(remove, &QPushButton::clicked, t, [t] {
            std::set<int, std::greater<int>> rows;
            for (const QModelIndex& i : t->selectionModel()->selectedRows())
                rows.insert(i.row());
            for (int r : rows)
                t->removeRow(r);
        });
    const QVariantList list = loadObjectiveList(panel->panelIndex());
    t->setRowCount(int(list.size()));
    for (int r = 0; r < int(list.size()); ++r) {
        const QVariantMap e = list[r].toMap();
        t->setItem(r, 0, new QTableWidgetItem(e.value(QStringLiteral("name")).toString()));
        t->setItem(r, 1, new QTableWidgetItem(QString::number(double(objectivePixelSizeUm(list[r])))));
    }
}

DialogListObjective::~DialogListObjective() = default;

QTableWidget* DialogListObjective::table() const
{
    return qobject_cast<QTableWidget*>(viewWithTag(3));
}

int DialogListObjective::run()
{
    int64_t item = 0;
    while (item != 1 && item != 2 && item >= 0)
        item = runModalLoop(true);
    if (item == 1) {
        ok();
        return 1;
    }
    cancel();
    return 0;
}

void DialogListObjective::ok()
{
    QTableWidget* t = table();
    if (!t)
        return;
    QVariantList list;
    for (int r = 0; r < t->rowCount(); ++r) {
        QVariantMap e;
        const QTableWidgetItem* name = t->item(r, 0);
        const QTableWidgetItem* size = t->item(r, 1);
        e.insert(QStringLiteral("name"), name ? name->text() : QString());
        // Read as the platform's number objects read text: what is not a number is 0.
        e.insert(QStringLiteral("pixelSizeUm"), size ? size->text().toFloat() : 0.0f);
        list.push_back(e);
    }
    storeObjectiveList(panel->panelIndex(), list);
    const QModelIndexList selected = t->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return;
    panel->useObjectiveEntry(list[selected.front().row()]);
}

// ---- the sequence image's option pages --------------------------------------------------------

// Options 100, 102 and 103 of the panel: the sequence image's background, ratio and [Ca], and ROI
// colour pages, on the panel's own sequence image (it has no image window of its own to ask).
namespace {
void runSeqOptionPage(BioImageDialog& panel, int code)
{
    WindowNS* parent = panelWindowOf(panel);
    SeqImage* seq = &panel.seqImage;
    SeqOptionMenuHost host;
    host.backgroundDialog = [seq, parent] { return runBackgroundPrefDialog(seq, parent); };
    host.roiColorDialog = [seq, parent] { return runRoiColorDialog(seq, parent); };
    host.ratioCaParamDialog = [parent](BioImage::Ratio* ratio) { return ratioCaParamDialog(ratio, parent); };
    host.waitCursor = waitCursorNS;
    const statusT st = seqOptionMenuDo(seq, code, host);
    if (st != 0 && st != kErrCancel && st != kErrNotSupported)
        alertErrorCode(st);
}
} // namespace

// ---- installation ------------------------------------------------------------------------------

void installCameraPanelDialogs()
{
    registerWindowLayerNibs();
    if (!nibNS::hasNib(kObjectiveNib))
        nibNS::registerNib(kObjectiveNib, buildObjectiveList);
    if (!nibNS::hasNib(kExpsetNib))
        nibNS::registerNib(kExpsetNib, buildExpsetDialog);
    if (!nibNS::hasNib(kMarkNib))
        nibNS::registerNib(kMarkNib, buildMarkDialog);
    if (!nibNS::hasNib(kWViewNib))
        nibNS::registerNib(kWViewNib, buildWViewDialog);
    if (!nibNS::hasNib(kCutoffNib))
        nibNS::registerNib(kCutoffNib, buildCutoffDialog);
    if (!nibNS::hasNib(kBackgroundNib))
        nibNS::registerNib(kBackgroundNib, buildBackgroundDialog);
    if (!nibNS::hasNib(kConfirmSaveNib))
        nibNS::registerNib(kConfirmSaveNib, buildConfirmSaveDialog);
    if (!nibNS::hasNib(kConfirmAutoSaveNib))
        nibNS::registerNib(kConfirmAutoSaveNib, buildConfirmAutoSaveDialog);
    BioImageDialog::expsetTitlePrompt() = [](BioImageDialog& panel, QString* title) {
        QString text;
        if (GetTextDialogPlain(&text, QStringLiteral("Title of the new parameter?"), nullptr, panelWindowOf(panel), true,
                               0) != 0)
            return false;
        *title = text;
        return true;
    };
    BioImageDialog::expsetMaskDialog() = runExpsetDialog;
    BioImageDialog::markCommandDialog() = runMarkDialog;
    BioImageDialog::wviewParamDialog() = runWViewDialog;
    BioImageDialog::cutoffDialog() = runCutoffDialog;
    BioImageDialog::backgroundDialog() = runBackgroundDialog;
    BioImageDialog::seqOptionPage() = runSeqOptionPage;
    // Item 5 (another file) is answered by the panel, which asks again afterwards.
    BioImageDialog::confirmSaveDialog() = [](BioImageDialog&) { return runQuestion(kConfirmSaveNib, {1, 2, 5, 6}, 6); };
    BioImageDialog::confirmAutoSaveDialog() = [](BioImageDialog&) {
        return runQuestion(kConfirmAutoSaveNib, {2, 3}, 3);
    };
}
