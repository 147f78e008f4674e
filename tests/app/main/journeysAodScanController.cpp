// The AOD scan controller as a user meets it on a rig: closed by its close box, it is found again
// in the Window menu; connected to the rig's photon-counting server, an overload lamp reset and
// the link closed and connected again, the detector module's controls are all usable again,
// the lamps among them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyScanServer.h"

#include "devices/AODcontrollerT.h"
#include "devices/SpcSlave.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QWidget>

using namespace journey;

namespace qvj_journeysAodScanController {

const QString kAod = QStringLiteral("AOD scan controller");

// The answers of a photon-counting server with one ready photon-counting module (number 0) and
// one active, idle detector-control module (number 0): every command succeeds, the detector
// state word is 0 (no overload).
LoopbackScanServer::Reply oneDetectorAnswer(uint32_t code, int module)
{
    switch (code) {
    case 1042:  // photon-counting module information: module 0 present and ready
        return {0, module == 0 ? LoopbackScanServer::words({150, 0, 0, 0, 0, 0}, 12)
                               : LoopbackScanServer::words({0xFFFF, 0, 0, 0, 1, 0}, 12)};
    case 1061:  // detector-control module information: module 0 present and ready
        return {0, module == 0 ? LoopbackScanServer::words({100, 0, 0, 0, 0}, 24)
                               : LoopbackScanServer::words({0xFFFF, 0, 0, 0, 1}, 24)};
    case 1057:  // a nonzero status says the module is active
        return {module == 0 ? 1u : 0u, {}};
    case 1003:
        return {0, QByteArray(238, '\0')};
    case 1007:
        return {0, QByteArray(40, '\0')};
    case 1058:
    case 1073:
        return {0, QByteArray(2, '\0')};
    case 1065:  // the detector record, marked valid (byte 2)
        return {0, LoopbackScanServer::words({0, 1}, 42)};
    case 1067:
        return {0, QByteArray(24, '\0')};
    default:
        return {};
    }
}

QString connectTitle()
{
    return onMain([] {
        auto* b = qobject_cast<QAbstractButton*>(control(kAod, 2004));
        return b ? b->text() : QString();
    });
}

bool enabled(int tag)
{
    return onMain([tag] {
        QWidget* c = control(kAod, tag);
        return c && c->isEnabled();
    });
}

void openScanController()
{
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("AOD Scan Controller...")});
    waitWindow(kAod);
}

// Closed by its close box, the controller keeps living (the program holds one for the run): the
// Window menu names it, and choosing it there shows it again.
JOURNEY(aod_scan_controller_closed_is_found_again_in_the_window_menu)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    openScanController();
    step(QStringLiteral("the controller's close box"));
    post([] {
        if (QWidget* w = window(kAod))
            w->close();
    });
    waitWindowGone(kAod);
    bringToFront(QStringLiteral("Log"));
    const QStringList items = menuItems({QStringLiteral("Window")});
    check(items.contains(kAod), QStringLiteral("the Window menu names the closed controller: ") + items.join(QStringLiteral(" | ")));
    chooseMenu({QStringLiteral("Window"), kAod});
    waitWindow(kAod);
    check(onMain([] { return gAODcontroller && gAODcontroller->isOpen() && window(kAod) == gAODcontroller->window(); }),
          QStringLiteral("the program's one controller is shown again"));
    quit();
}

// A lamp reset greys both lamps of the module; a disconnect and a connect make every control of
// the module it found usable again, the lamps too, and leave the second module's controls off.
JOURNEY(aod_scan_controller_reconnect_enables_the_reset_lamps_again)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    openScanController();
    {
        LoopbackScanServer server(oneDetectorAnswer);
        setSpcServerPort(server.port);
        click(kAod, 2004);
        waitFor(QStringLiteral("the controller connected"), [] { return connectTitle() == QStringLiteral("disconnect"); });
        check(enabled(3106) && enabled(13106), QStringLiteral("the module's lamps can be reset"));
        click(kAod, 3106);
        waitFor(QStringLiteral("both lamps reset"), [] { return !enabled(3106) && !enabled(13106); });
        click(kAod, 2004);
        waitFor(QStringLiteral("the link closed"), [] { return connectTitle() == QStringLiteral("connect"); });
        click(kAod, 2004);
        waitFor(QStringLiteral("the controller connected again"),
                [] { return connectTitle() == QStringLiteral("disconnect") && programIdle(); });
        for (int tag : {3101, 13101, 3104, 3105, 3106, 13106, 3003, 4110, 4120})
            check(enabled(tag), QStringLiteral("control %1 of the found module is enabled").arg(tag));
        for (int tag : {23001, 23106, 33106})
            check(!enabled(tag), QStringLiteral("control %1 of the missing second module stays disabled").arg(tag));
        click(kAod, 2004);
        waitFor(QStringLiteral("the link closed"), [] { return !aodLinkState().initialised && programIdle(); });
        setSpcServerPort(12345);
    }
    quit();
}

} // namespace qvj_journeysAodScanController
