#include "devices/view/RigDialogWindows.h"

#include "devices/AODcontrollerT.h"
#include "platform/gui/ControlActionNS.h"
#include "devices/LabjackExodriver.h"
#include "devices/Mirror2Pcontrol.h"
#include "ui/QVControl.h"
#include "devices/SpeedyInterface.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <initializer_list>

namespace {

QLineEdit* rigField(int64_t tag, WindowControllerNS* owner, const QString& text = QString())
{
    auto* f = taggedAction(new QLineEdit(text), tag, owner);
    f->setFixedWidth(70);
    return f;
}

WindowNS* rigWindow(const QString& title, QSizeF size)
{
    auto* w = new WindowNS(QRectF(QPointF(120, 120), size), WindowNS::Titled | WindowNS::Closable);
    w->setShowsMenuBar(false);
    w->setTitle(title);
    return w;
}

// A labelled field in the next row of a grid.
void rigRow(QGridLayout* g, const QString& label, std::initializer_list<QWidget*> fields)
{
    const int row = g->rowCount();
    g->addWidget(new QLabel(label), row, 0);
    int col = 1;
    for (QWidget* f : fields)
        g->addWidget(f, row, col++);
}

// The detector controls of one module entry (tags of entry 0; entry 1 adds 20000).
QGroupBox* aodDetectorGroup(int64_t e, WindowControllerNS* owner)
{
    auto* g = tagged(new QGroupBox(QObject::tr("Detector module %1").arg(e == 0 ? 1 : 2)), 3001 + e);
    auto* grid = new QGridLayout(g);
    const char* names[] = {"A", "B"};
    for (int ch = 0; ch < 2; ++ch) {
        const int64_t t = e + ch * 10000;
        const int row = ch;
        grid->addWidget(new QLabel(QObject::tr("Channel %1").arg(names[ch])), row, 0);
        grid->addWidget(taggedAction(new QCheckBox(QObject::tr("on")), 3101 + t, owner), row, 1);
        grid->addWidget(taggedAction(new QCheckBox(QObject::tr("cooler")), 3102 + t, owner), row, 2);
        grid->addWidget(taggedAction(new QCheckBox(QObject::tr("supply")), 3103 + t, owner), row, 3);
        grid->addWidget(rigField(3104 + t, owner), row, 4);
        grid->addWidget(rigField(3105 + t, owner), row, 5);
        grid->addWidget(taggedAction(new QCheckBox(QObject::tr("overload")), 3106 + t, owner), row, 6);
    }
    grid->addWidget(taggedAction(new QCheckBox(QObject::tr("detector")), 3003 + e, owner), 2, 0);
    grid->addWidget(rigField(3004 + e, owner), 2, 1);
    grid->addWidget(rigField(3005 + e, owner), 2, 2);
    grid->addWidget(rigField(3006 + e, owner), 2, 3);
    grid->addWidget(rigField(3007 + e, owner), 2, 4);
    grid->addWidget(taggedAction(new QCheckBox(QObject::tr("outputs")), 4110 + e, owner), 3, 0);
    grid->addWidget(taggedAction(new QCheckBox(QObject::tr("gain")), 4120 + e, owner), 3, 1);
    g->setEnabled(false);
    return g;
}

WindowNS* buildAodController(WindowControllerNS* owner)
{
    WindowNS* w = rigWindow(QObject::tr("AOD scan controller"), QSizeF(640, 900));
    auto* l = new QVBoxLayout(w->contentView());

    // The scan settings and the buttons that act on camera panel 0.
    auto* scan = new QGridLayout;
    rigRow(scan, QObject::tr("Wavelength (nm)"), {rigField(1600, owner, "850")});
    rigRow(scan, QObject::tr("Pixel size"), {rigField(1332, owner, "1")});
    auto* setting = taggedAction(new MatrixNS, 1800, owner);
    setting->addCell(QObject::tr("mode 1"), 0, 0, 1);
    setting->addCell(QObject::tr("mode 2"), 0, 1, 2);
    rigRow(scan, QObject::tr("Scan"), {setting});
    rigRow(scan, QString(), {taggedAction(new QPushButton(QObject::tr("Start")), 1325, owner),
                             taggedAction(new QPushButton(QObject::tr("Stop")), 1320, owner)});
    l->addLayout(scan);

    // The test panel.
    auto* test = new QGroupBox(QObject::tr("Test point"));
    auto* tg = new QGridLayout(test);
    auto* points = taggedAction(new MatrixNS, 1113, owner);
    points->addCell(QObject::tr("point 1"), 0, 0, 1);
    points->addCell(QObject::tr("point 2"), 0, 1, 2);
    tg->addWidget(points, 0, 0, 1, 4);
    tg->addWidget(new QLabel(QObject::tr("x, y (MHz), dwell (ms)")), 1, 0, 1, 4);
    for (int p = 0; p < 2; ++p) {
        tg->addWidget(rigField(1101 + 2 * p, owner, "96"), 2 + p, 0);
        tg->addWidget(rigField(1102 + 2 * p, owner, "96"), 2 + p, 1);
        tg->addWidget(rigField(1111 + p, owner, "100"), 2 + p, 2);
    }
    auto* bits = new QHBoxLayout;
    for (int64_t t = 1130; t <= 1137; ++t)
        bits->addWidget(taggedAction(new QCheckBox(QString::number(t - 1130)), t, owner));
    bits->addWidget(taggedAction(new QCheckBox(QStringLiteral("8")), 1140, owner));
    tg->addLayout(bits, 4, 0, 1, 4);
    tg->addWidget(taggedAction(new QPushButton(QObject::tr("Test")), 1105, owner), 5, 0);
    l->addWidget(test);

    // The section switch: what lies below it is hidden while it is off.
    auto* section = taggedAction(new QCheckBox(QObject::tr("Devices")), 1100, owner);
    section->setChecked(true);
    l->addWidget(section);

    auto* devices = new QGridLayout;
    rigRow(devices, QObject::tr("Scanner line 3"), {taggedAction(new QCheckBox, 1500, owner)});
    rigRow(devices, QObject::tr("Modulator"), {taggedAction(new QCheckBox(QObject::tr("on")), 1200, owner),
                                               rigField(1201, owner), rigField(1202, owner), rigField(1203, owner),
                                               rigField(1204, owner)});
    auto* mag = taggedAction(new MatrixNS, 1402, owner);
    mag->addCell(QObject::tr("low"), 0, 0, 1);
    mag->addCell(QObject::tr("high"), 0, 1, 2);
    rigRow(devices, QObject::tr("Magnification"), {mag});
    // Each stage button beside the field it acts on: the position (typed target, shown after each
    // move) with homing, the two stored positions with the buttons that copy the position there.
    rigRow(devices, QObject::tr("Stage position (pulses)"),
           {rigField(1403, owner), taggedAction(new QPushButton(QObject::tr("Home")), 1401, owner)});
    rigRow(devices, QObject::tr("Low magnification position"),
           {rigField(1404, owner), taggedAction(new QPushButton(QObject::tr("Store low")), 1406, owner)});
    rigRow(devices, QObject::tr("High magnification position"),
           {rigField(1405, owner), taggedAction(new QPushButton(QObject::tr("Store high")), 1407, owner)});
    rigRow(devices, QObject::tr("Photon counting"), {taggedAction(new QPushButton(QObject::tr("connect")), 2004, owner),
                                                     taggedAction(new QPushButton(QObject::tr("reset")), 2003, owner)});
    l->addLayout(devices);

    auto* spc = tagged(new QGroupBox(QObject::tr("Photon-counting parameters")), 2100);
    auto* sg = new QGridLayout(spc);
    for (int64_t t = 2101; t <= 2112; ++t)
        sg->addWidget(rigField(t, owner), int(t - 2101) / 6, int(t - 2101) % 6);
    spc->setEnabled(false);
    l->addWidget(spc);
    l->addWidget(aodDetectorGroup(0, owner));
    l->addWidget(aodDetectorGroup(20000, owner));
    l->addStretch(1);
    return w;
}

WindowNS* buildMirror2Pcontrol(WindowControllerNS* owner)
{
    WindowNS* w = rigWindow(QObject::tr("Two-photon mirror control"), QSizeF(420, 380));
    auto* l = new QVBoxLayout(w->contentView());
    auto* g = new QGridLayout;
    rigRow(g, QObject::tr("Mirror x, y"), {rigField(22, owner, "0"), rigField(23, owner, "0")});
    rigRow(g, QString(), {taggedAction(new QCheckBox(QObject::tr("park")), 25, owner),
                          taggedAction(new QCheckBox(QObject::tr("shutter")), 24, owner)});
    auto* epi = taggedAction(new QComboBox, 17, owner);
    epi->addItems({QObject::tr("epi line 11"), QObject::tr("epi line 10"), QObject::tr("epi off")});
    rigRow(g, QObject::tr("Epi-illumination"), {epi});
    rigRow(g, QObject::tr("Transmitted light"), {taggedAction(new QCheckBox, 40, owner)});
    rigRow(g, QObject::tr("Laser power (%)"), {rigField(18, owner, "0")});
    rigRow(g, QObject::tr("Values"), {rigField(11, owner), rigField(12, owner), rigField(63, owner)});
    rigRow(g, QString(), {taggedAction(new QPushButton(QObject::tr("Line 1")), 13, owner),
                          taggedAction(new QPushButton(QObject::tr("Acquire")), 16, owner),
                          taggedAction(new QPushButton(QObject::tr("Scan")), 10, owner),
                          taggedAction(new QPushButton(QObject::tr("Settings")), 60, owner)});
    auto* buttons = new QHBoxLayout;
    for (int64_t t = 901; t <= 905; ++t)
        buttons->addWidget(taggedAction(new QPushButton(QString::number(t - 900)), t, owner));
    l->addLayout(g);
    l->addLayout(buttons);
    l->addWidget(taggedAction(new QCheckBox(QObject::tr("wide")), 30, owner));
    l->addStretch(1);
    return w;
}

DialogMirror2Pcontrol*& mirrorDialogSlot()
{
    static DialogMirror2Pcontrol* dialog = nullptr;
    return dialog;
}

} // namespace

void registerRigDialogNibs()
{
    if (!nibNS::hasNib(QStringLiteral("AODcontroller")))
        nibNS::registerNib(QStringLiteral("AODcontroller"), buildAodController);
    if (!nibNS::hasNib(QStringLiteral("DialogMirror2Pcontrol")))
        nibNS::registerNib(QStringLiteral("DialogMirror2Pcontrol"), buildMirror2Pcontrol);
}

AODcontrollerT* openAodScanController(AodCameraPanels* panels)
{
    registerRigDialogNibs();
    if (!gAODcontroller) {
        // Made once and kept for the run, as the program keeps its one controller; the link
        // starts reset and not connected.
        auto* made = new AODcontrollerT("AODcontroller");
        if (!made->isOpen()) {
            delete made;
            return nullptr;
        }
        aodLinkState() = SpcLinkState();
        gAODcontroller = made;
        made->startIdleTimer(100.0f);
    }
    gAODcontroller->cameraPanels = panels;
    gAODcontroller->show();
    windowT::select(gAODcontroller);
    return gAODcontroller;
}

DialogMirror2Pcontrol* mirror2PcontrolIfMade() { return mirrorDialogSlot(); }

DialogMirror2Pcontrol* openMirror2Pcontrol()
{
    registerRigDialogNibs();
    DialogMirror2Pcontrol*& d = mirrorDialogSlot();
    if (!d) {
        auto* made = new DialogMirror2Pcontrol("DialogMirror2Pcontrol");
        if (!made->isOpen()) {
            delete made;
            return nullptr;
        }
        made->rules.laserPower = &mirrorRigLaserPower();
        made->rules.shutter = &mirrorRigShutter();
        made->rules.scannerHandle = gSpeedyInterface.handle;
        const rectT<double> r = windowT::getRect(made, 33);
        made->narrowWidth = std::abs(r.s.x);
        made->wideWidth = std::abs(r.s.x) * 1.5;
        made->contentHeight = std::abs(r.s.y);
        made->startIdleTimer(200.0f);
        d = made;
    }
    d->show();
    windowT::select(d);
    return d;
}
