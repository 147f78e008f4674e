// The record browser's export panels: the name and folder they suggest, the accessories bound
// to the exports' preferences, and the files written after OK; Cancel writes nothing.
#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/ViewNS.h"
#include "ephys/windows/view/adRecordsExportPanels.h"
#include "core/pref.h"
#include "tests/ephys/windows/view/windowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

struct RecordsPanelsTest : adfix::WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        for (const char* key : {"ViewAdExportAsText_tab", "ViewAdExportAsText_singleFile",
                                "ViewAdExportAsText_titleAtTopLine", "ViewAdExportAsIgorBinary_fileType",
                                "exportABFconcat", "exportABFchan1", "exportABFchan2", "exportABFchan3",
                                "exportABFchan4"})
            savedPrefs.emplace_back(QString::fromLatin1(key), Pref(QString::fromLatin1(key)).value());
        path = dir.filePath("cell.dta");
        adfix::writeFile(path, {adfix::rampPacket("r1", 0), adfix::rampPacket("r2", 100)});
        window = std::make_unique<AdDialogOffline>(false, false);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(window.get(), &loc));
        for (int k = 0; k < 2; ++k) {
            auto r = std::make_unique<AdDialog>();
            r->setFile(adfix::fileAt(path));
            ASSERT_EQ(0, r->readPacket(k == 0 ? 0 : 2, 0, false, nullptr));
            records.push_back(std::move(r));
        }
    }
    void TearDown() override
    {
        AdDialog::setFilePanel(nullptr);
        for (const auto& [key, v] : savedPrefs)
            Pref(key).setValue(v);
        qvDrainMainQueue();
        WindowFixture::TearDown();
    }
    std::vector<AdConv*> selection() const
    {
        std::vector<AdConv*> out;
        for (const auto& r : records)
            out.push_back(r.get());
        return out;
    }
    QStringList linesOf(const QString& p) const
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<AdDialogOffline> window;
    std::vector<std::unique_ptr<AdDialog>> records;
    std::vector<std::pair<QString, QVariant>> savedPrefs;
};

} // namespace

TEST_F(RecordsPanelsTest, TextPanelSuggestsTheFilesFolderAndWritesWithTheChosenOptions)
{
    Pref(QStringLiteral("ViewAdExportAsText_tab")).setValue(false);
    Pref(QStringLiteral("ViewAdExportAsText_singleFile")).setValue(false);
    Pref(QStringLiteral("ViewAdExportAsText_titleAtTopLine")).setValue(false);
    AdDialog::FilePanelRequest asked;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked = r;
        using namespace adRecordsAccessory;
        qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, kTextSingleFile))->setChecked(true);
        qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, kTextTitle))->setChecked(true);
        return dir.filePath("out");
    });
    EXPECT_EQ(0, adRecordsExportTextPanel(*window, selection()));
    EXPECT_EQ(QStringLiteral("cell_r1"), asked.suggestedName);
    EXPECT_EQ(QStringLiteral("export as text file(s)"), asked.title);
    EXPECT_EQ(QFileInfo(dir.path()).absoluteFilePath(), asked.directory);
    const QStringList r2 = linesOf(dir.filePath("out/r2.txt"));
    ASSERT_EQ(201, r2.size());
    EXPECT_EQ(QStringLiteral("r2_1,r2_2"), r2[0]);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/r1.txt")));
    EXPECT_TRUE(Pref(QStringLiteral("ViewAdExportAsText_singleFile")).getBool(false));
    EXPECT_FALSE(Pref(QStringLiteral("ViewAdExportAsText_tab")).getBool(true));
}

TEST_F(RecordsPanelsTest, CancelledPanelsWriteNothingAndKeepTheirPreferences)
{
    Pref(QStringLiteral("ViewAdExportAsIgorBinary_fileType")).setValue(1);
    Pref(QStringLiteral("ViewAdExportAsText_tab")).setValue(false);
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        for (auto* b : r.accessory->findChildren<QCheckBox*>())
            b->setChecked(true);
        for (auto* c : r.accessory->findChildren<QComboBox*>())
            c->setCurrentIndex(2);
        return QString();
    });
    EXPECT_EQ(257, adRecordsExportTextPanel(*window, selection()));
    EXPECT_EQ(257, adRecordsExportIgorPanel(*window, selection()));
    EXPECT_EQ(257, adRecordsExportAbfPanel(*window, selection()));
    EXPECT_EQ(1, Pref(QStringLiteral("ViewAdExportAsIgorBinary_fileType")).intValue(0));
    EXPECT_FALSE(Pref(QStringLiteral("ViewAdExportAsText_tab")).getBool(true));
    EXPECT_EQ(QStringList{"cell.dta"}, QDir(dir.path()).entryList(QDir::Files));
}

TEST_F(RecordsPanelsTest, IgorPanelWritesTheChosenKindOfFile)
{
    Pref(QStringLiteral("ViewAdExportAsIgorBinary_fileType")).setValue(0);
    AdDialog::FilePanelRequest asked;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked = r;
        auto* type = qobject_cast<QComboBox*>(viewWithTagNS(r.accessory, adRecordsAccessory::kIgorFileType));
        EXPECT_EQ(0, type->currentIndex());
        type->setCurrentIndex(2);   // one packed experiment
        return dir.filePath("run");
    });
    EXPECT_EQ(0, adRecordsExportIgorPanel(*window, selection()));
    EXPECT_EQ(QStringLiteral("export as Igor binary file(s)"), asked.title);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("run.pxp")));
    EXPECT_EQ(2, Pref(QStringLiteral("ViewAdExportAsIgorBinary_fileType")).intValue(0));
}

TEST_F(RecordsPanelsTest, AbfPanelOffersTheChannelsEveryRecordHas)
{
    Pref(QStringLiteral("exportABFchan1")).setValue(false);
    Pref(QStringLiteral("exportABFchan2")).setValue(QVariant());
    AdDialog::FilePanelRequest asked;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked = r;
        using namespace adRecordsAccessory;
        EXPECT_TRUE(viewWithTagNS(r.accessory, kAbfChannel1 + 1)->isEnabled());
        EXPECT_FALSE(viewWithTagNS(r.accessory, kAbfChannel1 + 2)->isEnabled());
        // Channel 1 was unticked the last time; channel 2, never chosen either way, comes ticked.
        // The user keeps channel 1 only.
        EXPECT_FALSE(qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, kAbfChannel1))->isChecked());
        EXPECT_TRUE(qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, kAbfChannel1 + 1))->isChecked());
        qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, kAbfChannel1))->setChecked(true);
        qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, kAbfChannel1 + 1))->setChecked(false);
        return dir.filePath("both.abf");
    });
    EXPECT_EQ(0, adRecordsExportAbfPanel(*window, selection()));
    EXPECT_EQ(QStringLiteral("abf"), asked.fileType);
    EXPECT_EQ(QStringLiteral("export as Axograph format file(s)"), asked.title);
    EXPECT_TRUE(Pref(QStringLiteral("exportABFchan1")).getBool(false));
    // Read back by neo's Axon reader: two sweeps of channel 1, 0.5 units a count, 0.1 ms apart;
    // record r2 counts up from 100.
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, neo\n"
              "b = neo.io.AxonIO(filename=sys.argv[1]).read_block(signal_group_mode='split-all')\n"
              "for s in b.segments:\n"
              "    a = s.analogsignals\n"
              "    print(len(a), a[0].shape[0], a[0].magnitude[0,0], a[0].magnitude[5,0], float(a[0].sampling_rate))\n",
              dir.filePath("both.abf")});
    ASSERT_TRUE(py.waitForFinished(120000));
    ASSERT_EQ(0, py.exitCode()) << py.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split('\n');
    ASSERT_EQ(2, lines.size());
    const double first[2] = {0.0, 50.0};
    for (int k = 0; k < 2; ++k) {
        const QStringList f = lines[k].split(' ');
        ASSERT_EQ(5, f.size()) << lines[k].toStdString();
        EXPECT_EQ(QStringLiteral("1"), f[0]);
        EXPECT_EQ(QStringLiteral("200"), f[1]);
        EXPECT_NEAR(first[k], f[2].toDouble(), 1e-3) << k;
        EXPECT_NEAR(first[k] + 2.5, f[3].toDouble(), 1e-3) << k;
        EXPECT_NEAR(10000.0, f[4].toDouble(), 1e-6);
    }
}

// The two-channel records do not offer channel 3: its switch stands greyed and unticked and the
// file leaves it out. The choice remembered for it, which the user could not change here, stays
// for records that have it; before, OK forgot it (stored it as unticked).
TEST_F(RecordsPanelsTest, AbfPanelKeepsTheChoiceOfAChannelItDoesNotOffer)
{
    Pref(QStringLiteral("exportABFchan1")).setValue(true);
    Pref(QStringLiteral("exportABFchan2")).setValue(false);
    Pref(QStringLiteral("exportABFchan3")).setValue(true);
    Pref(QStringLiteral("exportABFchan4")).setValue(QVariant());
    bool thirdEnabled = true, thirdTicked = true;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        auto* third = qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, adRecordsAccessory::kAbfChannel1 + 2));
        thirdEnabled = third->isEnabled();
        thirdTicked = third->isChecked();
        return dir.filePath("first.abf");
    });
    ASSERT_EQ(0, adRecordsExportAbfPanel(*window, selection()));
    EXPECT_FALSE(thirdEnabled);
    EXPECT_FALSE(thirdTicked);
    // One ABF channel (the header's channel count at byte 120), channel 1 of each record.
    QFile abf(dir.filePath("first.abf"));
    ASSERT_TRUE(abf.open(QIODevice::ReadOnly));
    const QByteArray head = abf.read(122);
    ASSERT_EQ(122, head.size());
    EXPECT_EQ(1, int(uint8_t(head[120])) | (int(uint8_t(head[121])) << 8));
    EXPECT_TRUE(Pref(QStringLiteral("exportABFchan3")).getBool(false));
    EXPECT_FALSE(Pref(QStringLiteral("exportABFchan4")).value().isValid());
    EXPECT_TRUE(Pref(QStringLiteral("exportABFchan1")).getBool(false));
    EXPECT_FALSE(Pref(QStringLiteral("exportABFchan2")).getBool(true));
}

// The ABF panel offers its name with the file type's extension, so that a data file whose name
// has a dot of its own ("run.2.dta") still gives an ".abf" file; before, the panel took "run.2_r1"
// for a name with the extension "2_r1" of its own and wrote the file under it.
TEST_F(RecordsPanelsTest, AbfPanelOffersItsNameWithTheAbfExtension)
{
    const QString dotted = dir.filePath("run.2.dta");
    adfix::writeFile(dotted, {adfix::rampPacket("r1", 0)});
    AdDialogOffline dottedWindow(false, false);
    PacketLocation loc(QUrl::fromLocalFile(dotted), 0);
    ASSERT_EQ(0, readRawAdData(&dottedWindow, &loc));
    AdDialog::FilePanelRequest asked;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked = r;
        return QString();
    });
    EXPECT_EQ(257, adRecordsExportAbfPanel(dottedWindow, selection()));
    EXPECT_EQ(QStringLiteral("run.2_r1.abf"), asked.suggestedName);
    EXPECT_EQ(QStringLiteral("abf"), asked.fileType);
}
