#include "view3d/view/MovieSettingsDialog.h"

#include "view3d/view/BioImageOpenGL.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kMovieNib = "DialogBioImage3DcreateMovie";
constexpr int64_t kStartY = 8, kEndY = 9, kStartX = 10, kEndX = 11, kDuration = 12, kNote = 13, kTakeStart = 14,
                  kTakeEnd = 15, kRate = 17;

WindowNS* buildMovieDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(360, 240)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("3D movie"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* form = new QFormLayout;
    auto field = [&](int64_t tag) {
        auto* f = tagged(new QLineEdit, tag);
        f->setFixedWidth(70);
        f->setAlignment(Qt::AlignRight);
        return f;
    };
    form->addRow(QStringLiteral("rotation y: start"), field(kStartY));
    form->addRow(QStringLiteral("rotation y: end"), field(kEndY));
    form->addRow(QStringLiteral("rotation x: start"), field(kStartX));
    form->addRow(QStringLiteral("rotation x: end"), field(kEndX));
    form->addRow(QStringLiteral("duration (sec)"), field(kDuration));
    form->addRow(QStringLiteral("rate"), field(kRate));
    layout->addLayout(form);
    layout->addWidget(taggedAction(new QPushButton(QStringLiteral("current view as start")), kTakeStart, owner));
    layout->addWidget(taggedAction(new QPushButton(QStringLiteral("current view as end")), kTakeEnd, owner));
    layout->addWidget(taggedAction(new QPushButton(QStringLiteral("note")), kNote, owner));
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

View3DMovieSettings& view3dMovieSettings()
{
    static View3DMovieSettings s;
    return s;
}

statusT movieSettingsDialogWith(BioImageOpenGL& view, const std::function<int64_t(dialogT&)>& pass)
{
    if (!nibNS::hasNib(QString::fromLatin1(kMovieNib)))
        nibNS::registerNib(QString::fromLatin1(kMovieNib), buildMovieDialog);
    dialogT dlg(kMovieNib);
    if (!dlg.isOpen())
        return kErrCancel;
    View3DMovieSettings& s = view3dMovieSettings();
    dlg.setStringf(kStartY, "%ld", long(s.rotationY[0]));
    dlg.setStringf(kEndY, "%ld", long(s.rotationY[1]));
    dlg.setStringf(kStartX, "%ld", long(s.rotationX[0]));
    dlg.setStringf(kEndX, "%ld", long(s.rotationX[1]));
    dlg.setStringf(kDuration, "%.1f", s.durationMs / 1000.0);
    dlg.setStringf(kRate, "%.1f", s.rate);
    dlg.show();
    // The view's rotations as whole degrees (truncated), out of range values held to int32.
    auto degrees = [](double v) {
        return long(std::isfinite(v) ? std::clamp(std::trunc(v), -2147483648.0, 2147483647.0) : 0.0);
    };
    for (;;) {
        const int64_t item = pass(dlg);
        if (item == kNote) {
            alertCritical(QString(), 0, "%s",
                          "To record manually tracking motion as a movie, press Cancel and just drag in the 3D "
                          "window with Ctrl key pressed.");
            return kErrCancel;
        }
        if (item == kTakeStart || item == kTakeEnd) {
            dlg.setStringf(item == kTakeStart ? kStartY : kEndY, "%ld", degrees(view.camera.rotationY));
            dlg.setStringf(item == kTakeStart ? kStartX : kEndX, "%ld", degrees(view.camera.rotationX));
            continue;
        }
        if (item == 2)
            return kErrCancel;
        if (item == 1)
            break;
    }
    s.rotationY[0] = int32_t(dlg.getInt(kStartY));
    s.rotationY[1] = int32_t(dlg.getInt(kEndY));
    s.rotationX[0] = int32_t(dlg.getInt(kStartX));
    s.rotationX[1] = int32_t(dlg.getInt(kEndX));
    const double duration = dlg.getDouble(kDuration);
    s.durationMs = std::isfinite(duration) ? duration * 1000.0 : s.durationMs;
    const double rate = dlg.getDouble(kRate);
    s.rate = std::isfinite(rate) ? std::max(rate, 30.0) : s.rate;
    return 0;
}

statusT movieSettingsDialog(BioImageOpenGL& view)
{
    return movieSettingsDialogWith(view, [](dialogT& d) { return d.runModalLoop(false); });
}
