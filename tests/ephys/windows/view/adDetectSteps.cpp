#include "tests/ephys/windows/view/adDetectSteps.h"

#include "ephys/data/PacketLocation.h"
#include "ephys/windows/view/AdDialog.h"
#include "events/view/EventDetectSettingsDialog.h"
#include "platform/gui/WindowNS.h"

#include <QCheckBox>
#include <QEvent>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>

namespace addetect {

adfix::Packet bumpsPacket()
{
    adfix::Packet p;
    p.id = "bumps01";
    p.board = 1;
    p.intervalUnits = 5;
    std::vector<int16_t> c0(4000, 0), c1(4000, 0);
    auto bump = [](std::vector<int16_t>& v, int at) {
        for (int k = -10; k <= 10; ++k)
            v[size_t(at + k)] = int16_t(400 - 40 * std::abs(k));
    };
    bump(c0, 2500);
    for (int at : {500, 1700, 3100})
        bump(c1, at);
    p.channels = {c0, c1};
    return p;
}

std::unique_ptr<AdDialogOffline> openBumpsWindow(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("bumps.DTA");
    adfix::writeFile(path, {bumpsPacket()});
    return openShownWindow(path, 0.2);
}

std::unique_ptr<AdDialogOffline> openShownWindow(const QString& path, double stopSec)
{
    auto w = std::make_unique<AdDialogOffline>(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    if (readRawAdData(w.get(), &loc) != 0)
        return nullptr;
    w->disp_starttime = 0;
    w->disp_stoptime = stopSec;
    w->window()->show();
    w->window()->makeKeyAndOrderFront();
    return w;
}

void fillOneUpwardSet(EventDetectSettingsDialog& dialog, const QString& threshold, bool markers, bool spans)
{
    for (int s = 0; s < 4; ++s)
        dialog.setOn[s]->setChecked(s == 0);
    dialog.threshold[0]->setText(threshold);
    dialog.shortest[0]->setText(QStringLiteral("0"));
    dialog.hysteresis[0]->setChecked(false);
    dialog.noiseScaled[0]->setChecked(false);
    // Typed (a value other than the shown one): the fixed baseline.
    dialog.baselineValue->setText(QStringLiteral("1"));
    dialog.baselineValue->setText(QStringLiteral("0"));
    dialog.wholeData->setChecked(true);
    dialog.showMarkers->setChecked(markers);
    dialog.showSpans->setChecked(spans);
}

bool PaintCounter::eventFilter(QObject*, QEvent* e)
{
    if (e->type() == QEvent::Paint)
        ++paints;
    return false;
}

} // namespace addetect
