// The event-ensemble row of the document opener: a ".events" file opens in the ensemble window;
// a damaged one shows its failure and opens nothing.
#include "events/view/EventEnsembleController.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "events/eventEnsemble.h"
#include "app/eventEnsembleGlue.h"
#include "app/model/openerHooks.h"
#include "platform/gui/ApplicationNS.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void flushEnsembleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QList<EventEnsembleController*> ensembleWindows()
{
    QList<EventEnsembleController*> out;
    for (WindowNS* w : NSApp()->windows())
        if (auto* c = qobject_cast<EventEnsembleController*>(w->windowController()))
            out.append(c);
    return out;
}

} // namespace

TEST(EventEnsembleGlue, OpensAnEnsembleFileThroughTheOpener)
{
    installEventEnsembleGlue();
    ASSERT_TRUE(openerHooks().openEventEnsemble);
    QTemporaryDir dir;
    EventEnsemble e;
    auto x = std::make_shared<EventEnsembleExp>();
    x->name = "slice 4";
    x->totalDurationSec = 30;
    x->cells.push_back(std::make_shared<EventEnsembleCell>());
    e.addExp(x);
    const QUrl url = QUrl::fromLocalFile(dir.filePath("slices.events"));
    ASSERT_EQ(e.writeFile(url), 0);

    PacketLocation request(url, 0);
    ASSERT_EQ(OpenOneFile(&request, nullptr, false, false, nullptr, nullptr, false), 0);
    const auto windows = ensembleWindows();
    ASSERT_EQ(windows.size(), 1);
    EventEnsembleController* c = windows.first();
    EXPECT_EQ(c->window()->title(), "slices");
    ASSERT_EQ(c->ensemble()->exps.size(), 1u);
    EXPECT_EQ(c->ensemble()->exps[0]->name, "slice 4");
    c->window()->closeNS();
    flushEnsembleEvents();
    EXPECT_TRUE(ensembleWindows().isEmpty());

    // A damaged file: the alert, no window, and the opener still answers 0 (the viewer reported).
    QFile f(dir.filePath("broken.events"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bplist00 but not really");
    f.close();
    QStringList alerts;
    setAlertHandler([&](const AlertRequest& r) {
        alerts << r.text;
        return false;
    });
    PacketLocation broken(QUrl::fromLocalFile(f.fileName()), 0);
    EXPECT_EQ(OpenOneFile(&broken, nullptr, false, false, nullptr, nullptr, false), 0);
    setAlertHandler({});
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(ensembleWindows().isEmpty());
    openerHooks().openEventEnsemble = nullptr;
}
