// The A/D window's own pasteboard item names the window by this process's id and a key, and
// resolves only in this process and only while the window lives.
#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "platform/dispatch/qvDispatch.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <thread>

namespace {

TEST(AdPasteboardItem, WindowWritesItsReferenceAfterTheLayersWriters)
{
    ApplicationNS::shared();
    QTemporaryDir dir;
    const QString path = dir.filePath("pb.dta");
    adfix::writeFile(path, {adfix::rampPacket("pb000001", 0)});
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    auto* c = qobject_cast<AdDialogNS*>(w->controller());
    ASSERT_NE(nullptr, c);
    const PasteboardWritersNS writers = c->pasteboardWriters();
    ASSERT_GE(writers.size(), 2) << "the window layer's writers, then the A/D item";
    const PasteboardItemNS item = writers.last().toItem();
    ASSERT_TRUE(item.hasType(AdDialog::pasteboardType()));
    EXPECT_TRUE(AdDialog::pasteboardType().endsWith(QStringLiteral(".adDialog")));
    const QByteArray ref = item.dataForType(AdDialog::pasteboardType());
    EXPECT_EQ(w, AdDialog::fromPasteboardReference(ref));
    delete w;
    EXPECT_EQ(nullptr, AdDialog::fromPasteboardReference(ref)) << "the window went away";
    qvDrainMainQueue();
}

// An item from another process, or data that is no reference, names no window; nothing is
// ever read through an address taken from the data.
TEST(AdPasteboardItem, ForeignOrDamagedReferencesNameNoWindow)
{
    AdDialog w;
    const QByteArray ref = w.pasteboardReference();
    ASSERT_EQ(&w, AdDialog::fromPasteboardReference(ref));
    const QByteArray key = ref.split(' ').value(1);
    const QByteArray otherPid = QByteArray::number(qint64(QCoreApplication::applicationPid()) + 1);
    const QByteArray address = QByteArray::number(quint64(reinterpret_cast<uintptr_t>(&w)));
    const QByteArray cases[] = {otherPid + ' ' + key, QByteArray(), key, ref + " 1", ref.split(' ').value(0) + " x",
                                ref.split(' ').value(0) + ' ' + address, ref.split(' ').value(0) + " -1"};
    for (const QByteArray& c : cases)
        EXPECT_EQ(nullptr, AdDialog::fromPasteboardReference(c)) << c.toStdString();
}

// Record copies are made on the record browser's scan thread: each gets its own key.
TEST(AdPasteboardItem, CopiesMadeOnAnotherThreadGetKeysOfTheirOwn)
{
    AdDialog source;
    std::vector<std::unique_ptr<AdDialog>> copies(2);
    std::thread t0([&] { copies[0] = std::make_unique<AdDialog>(source); });
    std::thread t1([&] { copies[1] = std::make_unique<AdDialog>(source); });
    t0.join();
    t1.join();
    EXPECT_NE(copies[0]->pasteboardReference(), copies[1]->pasteboardReference());
    EXPECT_EQ(copies[0].get(), AdDialog::fromPasteboardReference(copies[0]->pasteboardReference()));
    EXPECT_EQ(copies[1].get(), AdDialog::fromPasteboardReference(copies[1]->pasteboardReference()));
    EXPECT_EQ(&source, AdDialog::fromPasteboardReference(source.pasteboardReference()));
}

} // namespace
