// ".spike" files opened through the document opener once the spike-timing glue is installed.
#include "platform/gui/ApplicationNS.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "events/view/SpikeTimingDialog.h"
#include "platform/gui/WindowNS.h"
#include "app/model/openerHooks.h"
#include "app/spikeTimingGlue.h"
#include "ui/wincNS.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray emptyBrowserFile()
{
    QByteArray b(24, 0);
    qToLittleEndian(uint32_t(100), b.data());
    qToLittleEndian(uint32_t(16), b.data() + 4);
    qToLittleEndian(uint32_t(100), b.data() + 8);
    qToLittleEndian(1.0, b.data() + 12);
    return b;
}

statusT openPath(const QString& path)
{
    PacketLocation request(QUrl::fromLocalFile(path), 0);
    return OpenOneFile(&request, nullptr, false, false, nullptr, nullptr, false);
}

SpikeTimingDialog* spikeWindowTitled(const QString& title)
{
    for (WindowNS* w : NSApp()->windows())
        if (auto* d = dynamic_cast<SpikeTimingDialog*>(windowtOf(w)))
            if (w->title() == title)
                return d;
    return nullptr;
}

} // namespace

TEST(SpikeTimingGlue, OpensSpikeFilesAndReportsDamagedOnes)
{
    installSpikeTimingGlue();
    QTemporaryDir dir;
    for (const char* name : {"good.spike", "CAPS.SPIKE"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(emptyBrowserFile());
        f.close();
        EXPECT_EQ(openPath(f.fileName()), 0) << name;
        SpikeTimingDialog* d = spikeWindowTitled(QString::fromLatin1(name));
        ASSERT_NE(d, nullptr) << name;
        d->close();
        delete d;
    }
    QFile bad(dir.filePath("bad.spike"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a spike file");
    bad.close();
    EXPECT_EQ(openPath(bad.fileName()), 256);
    EXPECT_EQ(spikeWindowTitled(QStringLiteral("bad.spike")), nullptr);
}
