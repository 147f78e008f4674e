// The camera panel's "link A/D" box is offered only while the on-line window is shown: greyed
// with the panel alone, offered once the on-line window comes up from the Window menu, and then it
// links the camera to that window.
#include "tests/app/main/journey.h"

#include "acquisition/LinkCCDAD.h"

#include <QString>
#include <QWidget>

using namespace journey;

namespace qvj_journeysCameraLinkBox {

namespace {

// Whether the first camera panel's link box is there and offered (main thread).
bool cameraLinkBoxOffered()
{
    return onMain([] {
        QWidget* box = control(QStringLiteral("CCD"), 111);
        return box && box->isEnabled();
    });
}

} // namespace

JOURNEY(camera_link_box_is_offered_once_the_online_window_is_shown)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the camera panel alone"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    waitFor(QStringLiteral("the panel's link box"),
            [] { return onMain([] { return control(QStringLiteral("CCD"), 111) != nullptr; }); });
    check(!cameraLinkBoxOffered(), QStringLiteral("the link box is greyed while the on-line window is hidden"));

    step(QStringLiteral("the on-line window shown"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("Oscillo")});
    waitWindow(QStringLiteral("Oscillo"));
    waitFor(QStringLiteral("the link box offered"), cameraLinkBoxOffered);

    step(QStringLiteral("the camera linked"));
    setChecked(panel, 111, true);
    waitFor(QStringLiteral("the link active"), [] { return onMain([] { return LinkCCDAD::shared().isActive(); }); });

    step(QStringLiteral("quit"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    quitChosen();
}

} // namespace qvj_journeysCameraLinkBox
