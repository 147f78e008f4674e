// Event-counter recordings wired into the program: a ".counter" file opened through the
// document opener shows the event counter window; a damaged one shows its status instead.
#include "platform/gui/ApplicationNS.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "devices/TinyEventCounter.h"
#include "platform/gui/WindowNS.h"
#include "app/eventCounterGlue.h"
#include "app/model/openerHooks.h"
#include "core/qvStatus.h"
#include "tests/app/counterRecording.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

std::vector<TinyEventCounter*> openCounters()
{
    std::vector<TinyEventCounter*> found;
    for (WindowNS* w : NSApp()->windows())
        if (auto* c = qobject_cast<TinyEventCounter*>(w->windowController()))
            if (w->isVisible())
                found.push_back(c);
    return found;
}

void closeCounters()
{
    for (TinyEventCounter* c : openCounters())
        c->window()->closeNS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class EventCounterGlueTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList alerts;
    void SetUp() override
    {
        installEventCounterGlue();
        closeCounters();
        setAlertHandler([this](const AlertRequest& r) {
            alerts << r.text;
            return false;
        });
    }
    void TearDown() override
    {
        closeCounters();
        setAlertHandler({});
        openerHooks().openEventCounter = nullptr;
    }
};

} // namespace

TEST_F(EventCounterGlueTest, OpeningARecordingShowsTheCounterWindow)
{
    const std::vector<double> edges = {2, 2.5, 3, 3.5, 5, 5.5};
    PacketLocation request(QUrl::fromLocalFile(writeFile(dir, "pulses.counter", counterRecordingBytes(edges, 6))), 0);
    ASSERT_EQ(OpenOneFile(&request, nullptr, false, false, nullptr, nullptr, false), 0);
    EXPECT_TRUE(alerts.isEmpty());
    const auto counters = openCounters();
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters[0]->window()->title(), QString("pulses"));
    EXPECT_EQ(counters[0]->eventsSec().count(), 6);
    EXPECT_EQ(counters[0]->ownerOfMe(), nullptr);
    EXPECT_DOUBLE_EQ(counters[0]->speed().speedHzMax, 0.4);
}

TEST_F(EventCounterGlueTest, ADamagedRecordingShowsItsStatusAndNoWindow)
{
    // Seven edges claimed, two stored: a short file.
    PacketLocation request(QUrl::fromLocalFile(writeFile(dir, "cut.counter", counterRecordingBytes({1, 2}, 7))), 0);
    EXPECT_EQ(OpenOneFile(&request, nullptr, false, false, nullptr, nullptr, false), 0);
    ASSERT_EQ(alerts.size(), 1);
    errorMessageForCode(kErrFileIO);
    EXPECT_EQ(alerts[0], currentErrorText());
    EXPECT_TRUE(openCounters().empty());
}
