#include "devices/view/StageController.h"

#include "ui/exportSavePanel.h"
#include "devices/Autofocus.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/EventNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "devices/view/StageViewWidget.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "core/sprintfNS.h"
#include "ui/wincNS.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int64_t kStageXField = 201, kStageYField = 202, kStageFovText = 210, kStageOptionButton = 300,
                  kStageCenterZoomButton = 301;
constexpr int64_t kStageTabs = 400, kStageMapArea = 500, kStageZoomArea = 501, kStageMapSizeText = 502,
                  kStageZoomSizeText = 503;
constexpr int64_t kStageLocTable = 600, kStageLocAdd = 601, kStageLocGo = 602, kStageLocRemove = 603,
                  kStageLocClear = 604, kStageLoopFile = 610, kStageLoopChoose = 611, kStageLoopStart = 612,
                  kStageLoopPass = 613;
// The tiling tab: pitch x/y, counts x/y, first tile x/y, then its buttons.
constexpr int64_t kStageTilePitchX = 700, kStageTileFirstY = 705, kStageTileSetFirst = 706, kStageTileStart = 707,
                  kStageTileAbort = 708;
const char* const kStageTileKeys[6] = {
    "StageController_tiling_tileSizeMMx",      "StageController_tiling_tileSizeMMy",
    "StageController_tiling_tileNx",           "StageController_tiling_tileNy",
    "StageController_tiling_leftTopTilePosMMx", "StageController_tiling_leftTopTilePosMMy"};

// The table of locations: Delete removes the selected ones.
class StageTableView : public QListWidget {
public:
    StageTableView() { setSelectionMode(ExtendedSelection); }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) {
            auto* w = qobject_cast<WindowNS*>(window());
            auto* c = w ? qobject_cast<wincNS*>(w->windowController()) : nullptr;
            if (auto* owner = c ? dynamic_cast<StageController*>(c->windowt()) : nullptr) {
                owner->removeInLocTable();
                return;
            }
        }
        QListWidget::keyPressEvent(e);
    }
};

// Arrow keys pressed on a button or a tab go to the window, which moves the stage with them;
// when the window does not take one (no stage), the control keeps its own use of the key.
class StageArrowKeysToWindow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Left && k->key() != Qt::Key_Right && k->key() != Qt::Key_Up && k->key() != Qt::Key_Down)
            return false;
        auto* control = qobject_cast<QWidget*>(watched);
        QWidget* window = control ? control->window() : nullptr;
        if (!window || window == control)
            return false;
        QKeyEvent forwarded(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
        forwarded.setAccepted(false);
        QCoreApplication::sendEvent(window, &forwarded);
        return forwarded.isAccepted();
    }
};

// The window's controller hands the modifier keys to the stage controller.
class StageControllerNS : public wincNS {
public:
    bool flagsChanged(const EventNS& event) override
    {
        if (auto* s = dynamic_cast<StageController*>(windowt()))
            s->flagsChanged(event.modifierFlags);
        return true;
    }
};

WindowNS* buildStageControllerWindow(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(80, 80, 640, 470), WindowNS::Titled | WindowNS::Closable | WindowNS::Miniaturizable);
    w->setTitle(QStringLiteral("stage controller"));
    auto* l = new QVBoxLayout(w->contentView());
    auto* maps = new QHBoxLayout;
    auto* area = tagged(new QWidget, kStageMapArea);
    area->setFixedSize(300, 300);
    auto* zoom = tagged(new QWidget, kStageZoomArea);
    zoom->setFixedSize(200, 200);
    // Under each map, the size of the stage area it covers.
    auto* mapColumn = new QVBoxLayout;
    mapColumn->addWidget(area);
    mapColumn->addWidget(tagged(new QLabel, kStageMapSizeText));
    auto* zoomColumn = new QVBoxLayout;
    zoomColumn->addWidget(zoom);
    zoomColumn->addWidget(tagged(new QLabel, kStageZoomSizeText));
    zoomColumn->addStretch(1);
    maps->addLayout(mapColumn);
    maps->addLayout(zoomColumn);
    l->addLayout(maps);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QObject::tr("x")));
    row->addWidget(taggedAction(new SlideTextEditNS, kStageXField, owner));
    row->addWidget(new QLabel(QObject::tr("y")));
    row->addWidget(taggedAction(new SlideTextEditNS, kStageYField, owner));
    row->addWidget(new QLabel(QObject::tr("mm")));
    const char* limits[] = {"x-", "x+", "y-", "y+"};
    for (int i = 0; i < 4; ++i) {
        auto* lamp = tagged(new QCheckBox(QString::fromLatin1(limits[i])), 111 + i);
        lamp->setEnabled(false);
        row->addWidget(lamp);
    }
    for (int i = 1; i <= 5; ++i) {
        auto* level = tagged(new QLabel(QStringLiteral("\u25CF")), 100 + i);
        level->hide();
        row->addWidget(level);
    }
    row->addWidget(taggedAction(new QPushButton(QObject::tr("Options")), kStageOptionButton, owner));
    row->addWidget(taggedAction(new QPushButton(QObject::tr("Center")), kStageCenterZoomButton, owner));
    l->addLayout(row);
    l->addWidget(tagged(new QLabel, kStageFovText));

    auto* tabs = tagged(new QTabWidget, kStageTabs);
    auto* locTab = new QWidget;
    auto* locLayout = new QHBoxLayout(locTab);
    auto* locTable = tagged(new StageTableView, kStageLocTable);
    locLayout->addWidget(locTable, 1);
    auto* locButtons = new QVBoxLayout;
    const std::pair<int64_t, const char*> buttons[] = {
        {kStageLocAdd, "add"}, {kStageLocGo, "go to"}, {kStageLocRemove, "remove"}, {kStageLocClear, "clear all"}};
    for (const auto& [tag, title] : buttons)
        locButtons->addWidget(taggedAction(new QPushButton(QObject::tr(title)), tag, owner));
    locButtons->addStretch(1);
    locLayout->addLayout(locButtons);
    auto* loop = new QGridLayout;
    auto* fileName = tagged(new QLineEdit, kStageLoopFile);
    fileName->setReadOnly(true);
    loop->addWidget(new QLabel(QObject::tr("file")), 0, 0);
    loop->addWidget(fileName, 0, 1);
    loop->addWidget(taggedAction(new QPushButton(QObject::tr("file...")), kStageLoopChoose, owner), 0, 2);
    loop->addWidget(taggedAction(new QPushButton(QObject::tr("start")), kStageLoopStart, owner), 1, 0);
    loop->addWidget(tagged(new QLabel, kStageLoopPass), 1, 1);
    locButtons->addLayout(loop);
    tabs->addTab(locTab, QObject::tr("location"));

    auto* tileTab = new QWidget;
    auto* tileGrid = new QGridLayout(tileTab);
    const char* rows[3] = {"tile size (mm)", "tiles", "first tile (mm)"};
    for (int r = 0; r < 3; ++r) {
        tileGrid->addWidget(new QLabel(QObject::tr(rows[r])), r, 0);
        for (int c = 0; c < 2; ++c)
            tileGrid->addWidget(taggedAction(new QLineEdit, kStageTilePitchX + 2 * r + c, owner), r, 1 + c);
    }
    tileGrid->addWidget(taggedAction(new QPushButton(QObject::tr("set to current position")), kStageTileSetFirst, owner), 2, 3);
    tileGrid->addWidget(taggedAction(new QPushButton(QObject::tr("start tiling")), kStageTileStart, owner), 3, 1);
    tileGrid->addWidget(taggedAction(new QPushButton(QObject::tr("abort")), kStageTileAbort, owner), 3, 2);
    tabs->addTab(tileTab, QObject::tr("tiling"));
    l->addWidget(tabs);

    // The arrow keys move the stage from anywhere in the window: a button or a tab that holds the
    // keyboard focus (one does as the window opens, and after a click on it) hands them to the
    // window instead of walking the focus along the controls with them. Tab still reaches every
    // control, and a field being typed in or the location table keeps its own arrow keys.
    auto* arrows = new StageArrowKeysToWindow(w);
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        b->installEventFilter(arrows);
    if (QTabBar* bar = tabs->tabBar())
        bar->installEventFilter(arrows);
    return w;
}

WindowNS* buildStageStepSetting(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(120, 120, 300, 260), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QObject::tr("Step setting"));
    auto* l = new QVBoxLayout(w->contentView());
    auto* g = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        g->addWidget(new QLabel(QObject::tr("%1 keys (µm)").arg(i)), i, 0);
        g->addWidget(tagged(new SlideTextEditNS, 10 + i), i, 1);
    }
    l->addLayout(g);
    auto* defaults = tagged(new QPushButton(QObject::tr("Default")), 3);
    setControlActionNS(defaults, "action:", owner);
    l->addWidget(defaults);
    addOkCancel(w, l, owner);
    return w;
}

void registerStageNibs()
{
    if (!nibNS::hasNib(QStringLiteral("stage controller")))
        nibNS::registerNib(QStringLiteral("stage controller"), buildStageControllerWindow);
    if (!nibNS::hasNib(QStringLiteral("StageStepSetting")))
        nibNS::registerNib(QStringLiteral("StageStepSetting"), buildStageStepSetting);
}

// Two slide fields: fractional values in [lo, hi], a linear step and a display format.
void stageSlidePair(windowT& w, int64_t t1, int64_t t2, double lo, double hi, double step, const char* format)
{
    const std::array<SlideTextEdit*, 4> te = w.slideTextEdits(t1, t2);
    SlideTextEdit* const fields[4] = {te[0], te[1], nullptr, nullptr};
    const double minMax[8] = {lo, hi, lo, hi, 0, 0, 0, 0};
    const double steps[4] = {step, step, 0, 0};
    const QString formats[4] = {QString::fromLatin1(format), QString::fromLatin1(format), QString(), QString()};
    setupSlideTextEdits(fields, 0, minMax, 0, nullptr, nullptr, steps, formats, nullptr);
}

void stageButtonTitle(windowT& w, int64_t tag, const QString& title)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w.viewWithTag(tag)))
        b->setText(title);
}

void stageEnable(windowT& w, int64_t tag, bool on)
{
    if (QWidget* c = w.viewWithTag(tag))
        c->setEnabled(on);
}

QString stageStepText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return QString::fromLatin1(text);
}

} // namespace

StageCameraLink& StageController::cameraLink()
{
    static StageCameraLink link;
    return link;
}

std::function<QString(const QString&)>& StageController::savePanel()
{
    static std::function<QString(const QString&)> panel;
    return panel;
}

std::function<bool(int32_t*, int32_t*, double*)>& StageController::cameraFrame()
{
    static std::function<bool(int32_t*, int32_t*, double*)> frame;
    return frame;
}

vec2<double> StageController::fieldOfViewOf(int32_t w, int32_t h, double pixelUm)
{
    const double px = pixelUm > 0 ? pixelUm : 1.0;
    return vec2<double>(w * px / 1000.0, h * px / 1000.0);
}

vec2<double> StageController::fittedMapSize(vec2<double> area, const rectT<double>& range)
{
    const double W = area.x, H = area.y;
    const double rw = std::abs(range.s.x), rh = std::abs(range.s.y);
    if (!(rw > 0) || !(rh > 0) || !std::isfinite(rw / rh))
        return area;
    const double r = rw / rh;
    return W < H * r ? vec2<double>(W, W / r) : vec2<double>(H * r, H);
}

std::unique_ptr<StageController> StageController::initWithStageDevice(StageDevice* device, ArduinoMouse* mouse)
{
    if (!device || device->open() != 0)
        return nullptr;
    std::unique_ptr<StageController> c(new StageController(device, mouse));
    if (!c->isOpen())
        return nullptr;
    c->show();
    return c;
}

StageController::StageController(StageDevice* device, ArduinoMouse* mouse)
    : device_(device), mouse_(mouse), manual_(device)
{
    registerStageNibs();
    if (createController("stage controller", new StageControllerNS) != 0)
        return;
    // The map takes the largest size of the range's aspect ratio inside its area.
    QWidget* area = viewWithTag(kStageMapArea);
    const vec2<double> areaSize = area ? vec2<double>(area->width(), area->height()) : vec2<double>(0, 0);
    const vec2<double> size = fittedMapSize(areaSize, device_->range());
    map_ = std::make_unique<StageView>(this, rectT<double>(0, 0, size.x, size.y));
    zoomMap_ = std::make_unique<StageView>(this, rectT<double>(0, 0, 200, 200));
    map_->zoominView = zoomMap_.get();
    zoomMap_->zoomoutView = map_.get();
    if (area) {
        mapWidget_ = new StageViewWidget(map_.get(), qobject_cast<QLabel*>(viewWithTag(kStageMapSizeText)), area);
        mapWidget_->setGeometry(0, 0, int(size.x), int(size.y));
    }
    if (QWidget* z = viewWithTag(kStageZoomArea)) {
        zoomWidget_ = new StageViewWidget(zoomMap_.get(), qobject_cast<QLabel*>(viewWithTag(kStageZoomSizeText)), z);
        zoomWidget_->setGeometry(0, 0, z->width(), z->height());
        if (mapWidget_)
            mapWidget_->zoominWidget = zoomWidget_;
    }
    map_->initZoominViewFrame(0);

    stageSlidePair(*this, kStageXField, kStageYField, -1e10, 1e10, 1.0, "%.2f");
    // Read so that they exist (the location loop's settings).
    Pref(QStringLiteral("StageController_loopN")).intValue(10);
    Pref(QStringLiteral("StageController_loopIntervalSec")).valueWithDefault(5.0);
    updateFovSize();
    if (QWidget* w = window())
        w->setMouseTracking(true);
    if (mouse_)
        mouse_->addReceiver(this);
    Pref(QStringLiteral("StageControllerStepSettingUm")).valueWithDefault(defaultKeyNfactors());
    manual_.levelChanged = [this](int level) { showKeyLevel(level); };
    manual_.heldModifiers = [] { return EventNS::currentModifierFlags(); };
    // The indicators show the keys held as the window opens.
    manual_.flagsChanged(EventNS::currentModifierFlags());

    watch_.changed = [this](const bool limits[4]) {
        for (int i = 0; i < 4; ++i)
            if (auto* lamp = qobject_cast<QCheckBox*>(viewWithTag(111 + i)))
                lamp->setChecked(limits[i]);
        updateStageViews();
    };
    showTilingSettings();
    if (auto* tabs = qobject_cast<QTabWidget*>(viewWithTag(kStageTabs)))
        QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int) { updateStageViews(); });

    watchTimer_ = new QTimer(window());
    watchTimer_->setInterval(100);
    QObject::connect(watchTimer_, &QTimer::timeout, watchTimer_, [this] { positionWatch(); });
    watchTimer_->start();
}

StageController::~StageController()
{
    stopWorkers();
    // The maps go with this object: their widgets must not outlive them.
    delete zoomWidget_.data();
    delete mapWidget_.data();
    if (mouse_)
        mouse_->removeReceiver(this);
    if (device_)
        device_->close();
    device_ = nullptr;
}

void StageController::stopWorkers()
{
    // Neither worker may outlive the window or reach the device after it closed.
    loopRunning_ = false;
    tilingAbort_ = true;
    waitLoopFinished();
    waitTilingFinished();
    if (watchTimer_)
        watchTimer_->stop();
}

void StageController::close()
{
    stopWorkers();
    if (mouse_)
        mouse_->removeReceiver(this);
    mouse_ = nullptr;
    if (device_) {
        // Moves still queued reach the device before it closes.
        device_->waitQueuedMoves();
        device_->close();
    }
    device_ = nullptr;
    windowT::close();
}

bool StageController::isTilingMode()
{
    auto* tabs = qobject_cast<QTabWidget*>(viewWithTag(kStageTabs));
    return tabs && tabs->currentIndex() == 1;
}

void StageController::updateStageViews()
{
    if (mapWidget_)
        mapWidget_->setNeedsDisplayRecurs();
}

void StageController::updateFovSize()
{
    int32_t w = 0, h = 0;
    double px = 0;
    fov_ = cameraFrame() && cameraFrame()(&w, &h, &px) ? fieldOfViewOf(w, h, px) : vec2<double>(0, 0);
    char text[96];
    std::snprintf(text, sizeof text, "field of view size %.2f x %.2f mm", fov_.x, fov_.y);
    setString(kStageFovText, QString::fromLatin1(text));
    updateStageViews();
}

void StageController::showPosition(vec2<double> p)
{
    for (auto [tag, v] : {std::pair<int64_t, double>{kStageXField, p.x}, {kStageYField, p.y}}) {
        QWidget* f = viewWithTag(tag);
        if (f && !f->hasFocus())
            setString(tag, QString::asprintf("%.2f", v));
    }
}

void StageController::positionWatch()
{
    if (!device_)
        return;
    if (watch_.poll(*device_))
        showPosition(watch_.remembered);
}

void StageController::showKeyLevel(int level)
{
    for (int i = 1; i <= 5; ++i)
        if (QWidget* v = viewWithTag(100 + i))
            v->setVisible(level >= i);
}

bool StageController::keyDown(const EventNS& event)
{
    if (device_ && manual_.keyDown(event.keyChar(), event.modifierFlags))
        return true;
    return windowT::keyDown(event);
}

void StageController::flagsChanged(uint64_t modifierFlags) { manual_.flagsChanged(modifierFlags); }

void StageController::arduinoMouseEvent(const ArduinoMouseEvent& event)
{
    if (device_)
        manual_.arduinoMouseEvent(event);
}

int64_t StageController::doCommand(messageT* msg)
{
    // The camera panel's objective or image geometry changed.
    if (msg && msg->code == 31070)
        updateFovSize();
    return windowT::doCommand(msg);
}

bool StageController::isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu)
{
    if (title)
        *title = QStringLiteral("stage controller");
    if (bold)
        *bold = true;
    if (hasSubmenu)
        *hasSubmenu = false;
    return true;
}

bool StageController::action(int64_t tag)
{
    if ((tag == kStageXField || tag == kStageYField) && device_) {
        vec2<double> p = device_->position();
        (tag == kStageXField ? p.x : p.y) = getDouble(tag);
        device_->goTo(p, true);
        return true;
    }
    if (tag >= kStageTilePitchX && tag <= kStageTileFirstY) {
        tilingFieldChanged(tag);
        return true;
    }
    switch (tag) {
    case kStageLoopChoose: selectFile(); return true;
    case kStageLoopStart: startStopLoop(); return true;
    case kStageTileSetFirst: setToCurrentPos(); return true;
    case kStageTileStart: doTiling(); return true;
    case kStageTileAbort: abortTiling(); return true;
    case kStageLocAdd: addToList(); return true;
    case kStageLocGo: gotoLoc(); return true;
    case kStageLocRemove: removeInLocTable(); return true;
    case kStageLocClear: clearAllLoopLoc(); return true;
    case kStageCenterZoomButton:
        // The magnified map follows the field of view.
        if (map_)
            map_->centerZoominView();
        updateStageViews();
        return true;
    default: break;
    }
    if (tag == kStageOptionButton) {
        QMenu menu;
        const std::vector<std::pair<QString, bool>> items = optionMenuItems();
        for (size_t i = 0; i < items.size(); ++i) {
            QAction* a = menu.addAction(items[i].first);
            a->setEnabled(items[i].second);
            a->setData(int(i));
        }
        QWidget* button = viewWithTag(tag);
        if (QAction* chosen = menu.exec(button ? button->mapToGlobal(QPoint(0, 0)) : QPoint()))
            optionMenuChosen(chosen->data().toInt());
        return true;
    }
    return windowT::action(tag);
}

std::vector<std::pair<QString, bool>> StageController::optionMenuItems() const
{
    return {{QStringLiteral("set as Origin"), device_ && device_->canSetOrigin()},
            {QStringLiteral("perform calibration"), device_ && device_->canCalibrate()},
            {QStringLiteral("step setting..."), true}};
}

void StageController::optionMenuChosen(int index)
{
    switch (index) {
    case 0:
        if (device_ && device_->canSetOrigin())
            device_->setAsOrigin();
        break;
    case 1:
        if (device_ && device_->canCalibrate())
            doCalibration();
        break;
    case 2: stepSettingDialog(); break;
    default: break;
    }
}

void StageController::doCalibration()
{
    if (alertError(QString(), 1, "Be sure that the device can move all the capable ranges.") != 0)
        return;
    if (device_)
        device_->calibrate();
}

statusT StageController::stepSettingDialog()
{
    registerStageNibs();
    dialogT d("StageStepSetting");
    if (!d.isOpen())
        return 256;
    QVariantList steps = Pref(QStringLiteral("StageControllerStepSettingUm")).valueWithDefault(defaultKeyNfactors()).toList();
    auto fill = [&d](const QVariantList& values) {
        for (int i = 0; i < 6; i += 2)
            stageSlidePair(d, 10 + i, 11 + i, 0.5, 10000, 0.5, "%.1f");
        for (int i = 0; i < 6; ++i)
            d.setString(10 + i, i < values.size() ? stageStepText(values[i].toDouble()) : QString());
    };
    fill(steps);
    d.show();
    int64_t item = 0;
    for (;;) {
        item = d.runModalLoop(false);
        if (item == 1 || item == 2)
            break;
        if (item == 3)
            fill(defaultKeyNfactors());
    }
    if (item != 1)
        return kErrCancel;
    QVariantList chosen;
    for (int i = 0; i < 6; ++i)
        chosen.push_back(d.getDouble(10 + i));
    Pref(QStringLiteral("StageControllerStepSettingUm")).setValue(chosen);
    return 0;
}

// ---- the stored locations ----

void StageController::showLocations()
{
    if (auto* table = qobject_cast<QListWidget*>(viewWithTag(kStageLocTable))) {
        table->clear();
        for (const StageLocation& l : locs_)
            table->addItem(l.title);
    }
    updateStageViews();
}

std::vector<vec2<double>> StageController::locations()
{
    std::vector<vec2<double>> out;
    for (const StageLocation& l : locs_)
        out.emplace_back(l.x, l.y);
    return out;
}

void StageController::addToList()
{
    if (!device_)
        return;
    const vec2<double> p = device_->position();
    StageLocation l;
    l.x = p.x;
    l.y = p.y;
    FocusDrive* drive = FocusDrive::shared();
    const bool online = drive && drive->isOnline();
    l.z = online ? drive->relativeOf(drive->value()) : 0.0;
    l.title = locationTitle(l.x, l.y, l.z, online);
    locs_.push_back(l);
    // There is a location to visit again: removing the last one disabled start. A loop that runs
    // or finishes its pass keeps its button as it is (stop, or disabled while it stops).
    if (!loopActive_)
        stageEnable(*this, kStageLoopStart, true);
    showLocations();
}

void StageController::selectLocation(int row)
{
    if (auto* table = qobject_cast<QListWidget*>(viewWithTag(kStageLocTable))) {
        table->clearSelection();
        if (row >= 0 && row < table->count())
            table->item(row)->setSelected(true);
    }
}

void StageController::gotoLoc()
{
    auto* table = qobject_cast<QListWidget*>(viewWithTag(kStageLocTable));
    if (!device_ || !table)
        return;
    int first = -1;
    for (int r = 0; r < table->count() && first < 0; ++r)
        if (table->item(r)->isSelected())
            first = r;
    if (first < 0 || size_t(first) >= locs_.size())
        return;
    const StageLocation& l = locs_[size_t(first)];
    device_->goTo(vec2<double>(double(float(l.x)), double(float(l.y))), true);
    FocusDrive* drive = FocusDrive::shared();
    // A height that is not a number is never sent to the drive.
    if (drive && drive->isOnline() && std::isfinite(l.z))
        drive->moveToValue(float(drive->driveValueOf(l.z)), true, 0.0f);
}

void StageController::removeInLocTable()
{
    auto* table = qobject_cast<QListWidget*>(viewWithTag(kStageLocTable));
    if (!table)
        return;
    std::vector<StageLocation> kept;
    for (int r = 0; r < table->count() && size_t(r) < locs_.size(); ++r)
        if (!table->item(r)->isSelected())
            kept.push_back(locs_[size_t(r)]);
    locs_ = std::move(kept);
    // The loop needs a location to visit (a running loop's button stays as it is).
    if (!duringLoop)
        stageEnable(*this, kStageLoopStart, !locs_.empty());
    showLocations();
}

void StageController::clearAllLoopLoc()
{
    locs_.clear();
    showLocations();
}

// ---- the location loop ----

QString StageController::defaultURLBase() const
{
    const QString path = cameraLink().liveImagePath ? cameraLink().liveImagePath() : QString();
    if (path.isEmpty())
        return QString();
    const QFileInfo f(path);
    const QString suffix = f.suffix();
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

void StageController::selectFile()
{
    if (urlBase_.isEmpty())
        urlBase_ = defaultURLBase();
    const bool start = startLoopFlag_;
    startLoopFlag_ = false;
    const QString folder = urlBase_.isEmpty() ? QString() : QFileInfo(urlBase_).absolutePath();
    const QString chosen =
        savePanel() ? savePanel()(folder)
                    : exportSaveFileName(window(), QStringLiteral("file name for each location is set as \"filenamexxx-yyy\"?"),
                                         folder);
    if (chosen.isEmpty())
        return;
    urlBase_ = chosen;
    setString(kStageLoopFile, QFileInfo(urlBase_).fileName());
    if (start)
        startStopLoop();
}

void StageController::startStopLoop()
{
    if (duringLoop) {
        // The worker finishes its pass first.
        duringLoop = false;
        loopRunning_ = false;
        stageEnable(*this, kStageLoopStart, false);
        return;
    }
    if (!device_)
        return;
    if (urlBase_.isEmpty() || QFileInfo(urlBase_).fileName().isEmpty()) {
        startLoopFlag_ = true;
        selectFile();
        return;
    }
    // A loop that is still finishing ends first; its last blocks on the main queue run meanwhile.
    waitLoopFinished();
    dispatch_semaphore_wait(loopFinishSema_, DISPATCH_TIME_FOREVER);
    duringLoop = true;
    loopRunning_ = true;
    loopActive_ = true;
    stageButtonTitle(*this, kStageLoopStart, QStringLiteral("stop"));
    updateStageViews();

    const std::vector<StageLocation> locs = locs_;
    const QString base = urlBase_;
    LocationLoopHooks h;
    h.passCount = [] {
        int n = 0;
        qvRunOnMainSync([&n] { n = Pref(QStringLiteral("StageController_loopN")).intValue(10); });
        return n;
    };
    h.intervalSeconds = [] {
        double t = 0;
        qvRunOnMainSync([&t] { t = Pref(QStringLiteral("StageController_loopIntervalSec")).floatValue(5.0f); });
        return t;
    };
    h.passStarted = [this](int pass) {
        dispatch_async(dispatch_get_main_queue(), [this, pass] { setString(kStageLoopPass, sprintfNS("%d", pass + 1)); });
    };
    h.focusOnline = [] {
        FocusDrive* drive = FocusDrive::shared();
        return drive && drive->isOnline();
    };
    h.moveFocus = [](double z) {
        if (FocusDrive* drive = FocusDrive::shared())
            drive->moveToValue(float(drive->driveValueOf(z)), false, 0.0f);
    };
    const StageCameraLink link = cameraLink();
    h.panelsIdle = [link] { return !link.panelsIdle || link.panelsIdle(); };
    h.acquire = [link] { return link.acquireFullFrame ? link.acquireFullFrame(nullptr) : statusT(kErrNotSupported); };
    h.save = [link](const QString& path, int index) {
        if (!link.saveLiveImage)
            return;
        qvRunOnMainSync([&] { link.saveLiveImage(path, index); });
    };
    h.currentBase = [this] {
        QString now;
        qvRunOnMainSync([this, &now] { now = urlBase_; });
        return now;
    };
    h.log = [](const QString& line) { appendToLog(line); };
    h.passLocations = [this] {
        std::vector<StageLocation> now;
        qvRunOnMainSync([this, &now] { now = locs_; });
        return now;
    };
    StageDevice* stage = device_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this, stage, locs, base, h] {
        runLocationLoop(*stage, locs, QFileInfo(base).fileName(), h, loopRunning_);
        dispatch_async(dispatch_get_main_queue(), [this] { loopEnded(); });
        dispatch_semaphore_signal(loopFinishSema_);
    });
}

void StageController::loopEnded()
{
    stageButtonTitle(*this, kStageLoopStart, QStringLiteral("start"));
    stageEnable(*this, kStageLoopStart, !locs_.empty());
    setString(kStageLoopPass, QString());
    duringLoop = false;
    loopRunning_ = false;
    loopActive_ = false;
    updateStageViews();
}

// Running the main queue while waiting: the worker saves through it.
static void stageWaitWorker(const dispatch_semaphore_t& sema)
{
    qvRunMainQueueUntil([&sema] { return dispatch_semaphore_wait(sema, DISPATCH_TIME_NOW) == 0; });
    dispatch_semaphore_signal(sema);
    // The worker's last blocks were queued before it let go.
    qvDrainMainQueue();
}

void StageController::waitLoopFinished() { stageWaitWorker(loopFinishSema_); }

// ---- the mosaic ----

void StageController::showTilingSettings()
{
    const vec2<double> t = tileSizeMM(), l = leftTopTilePosMM();
    const vec2<int> n = tileN();
    const double values[6] = {t.x, t.y, double(n.x), double(n.y), l.x, l.y};
    for (int i = 0; i < 6; ++i)
        setString(kStageTilePitchX + i, i == 2 || i == 3 ? sprintfNS("%d", int(values[i])) : sprintfNS("%.3f", values[i]));
}

void StageController::tilingFieldChanged(int64_t tag)
{
    const int i = int(tag - kStageTilePitchX);
    bool ok = false;
    const QString text = getString(tag).trimmed();
    const QString key = QString::fromLatin1(kStageTileKeys[i]);
    if (i == 2 || i == 3) {
        // A mosaic has at least one tile a side.
        const int n = text.toInt(&ok);
        if (ok && n >= 1)
            Pref(key).setValue(n);
    } else {
        const double v = text.toDouble(&ok);
        if (ok && std::isfinite(v))
            Pref(key).setValue(i < 2 ? QVariant(float(v)) : QVariant(v));
    }
    showTilingSettings();
    updateStageViews();
}

void StageController::setToCurrentPos()
{
    if (!device_)
        return;
    const vec2<double> p = device_->position();
    Pref(QString::fromLatin1(kStageTileKeys[4])).setValue(p.x);
    Pref(QString::fromLatin1(kStageTileKeys[5])).setValue(p.y);
    showTilingSettings();
    updateStageViews();
}

statusT StageController::doTiling()
{
    const StageCameraLink link = cameraLink();
    if (!device_ || tiling || !link.beginMosaic || !link.acquireFullFrame || !link.copyToTile)
        return 256;
    const vec2<int> n = tileN();
    const vec2<double> T = tileSizeMM(), L = leftTopTilePosMM();
    if (n.x < 1 || n.y < 1)
        return 256;
    int32_t w = 0, h = 0;
    double px = 0;
    if (!cameraFrame() || !cameraFrame()(&w, &h, &px))
        return 256;
    const statusT st = link.beginMosaic(n, tileGap(vec2<int32_t>(w, h), px, T));
    if (st != 0)
        return st;
    dispatch_semaphore_wait(tilingSema_, DISPATCH_TIME_FOREVER);
    tiling = true;
    tilingAbort_ = false;
    stageEnable(*this, kStageTileStart, false);
    updateStageViews();
    TilingHooks hooks;
    hooks.cameraBusy = link.panelBusy;
    hooks.takeFrame = [this, link](int32_t tile) {
        const statusT a = link.acquireFullFrame(&tilingAbort_);
        // An abort while the frame was taken leaves the tile empty.
        if (a != 0 || tilingAbort_)
            return a;
        return link.copyToTile(tile);
    };
    StageDevice* stage = device_;
    const std::vector<StageTile> tiles = tilingOrder(n, T, L);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this, stage, tiles, hooks] {
        const statusT st = runTiling(*stage, tiles, hooks, tilingAbort_);
        dispatch_async(dispatch_get_main_queue(), [this, st] {
            tiling = false;
            stageEnable(*this, kStageTileStart, true);
            updateStageViews();
            // The tiles taken so far stay in the document; the user learns why the rest is empty.
            if (st == kErrTimeout)
                alertError(QString(), 0, "The stage did not come to rest; the mosaic stops.");
        });
        dispatch_semaphore_signal(tilingSema_);
    });
    return 0;
}

void StageController::waitTilingFinished() { stageWaitWorker(tilingSema_); }
