// The tracer records of an image travel with its native data file: saved as a packet, the
// image's parameter file holds one entry 5004 per record, and opening the packet again gives the
// records back, text for text.

#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "core/fileT.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <string>

namespace {

void setTracerText(heapT<unsigned char>& b, const std::string& text)
{
    b = heapT<unsigned char>(int64_t(text.size()), false);
    std::memcpy(b.data(), text.data(), text.size());
}

std::string tracerTextOf(const heapT<unsigned char>& b)
{
    return b.count() > 0 ? std::string(reinterpret_cast<const char*>(b.data()), size_t(b.count())) : std::string();
}

} // namespace

TEST(TracerRecordsNativeFile, recordsComeBackWhenThePacketIsOpenedAgain)
{
    QTemporaryDir dir;
    installImageFileReaders();
    SeqImageOffline image(1);
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, 16, 12, 2, 3, 4,
                                  [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
              0);
    std::strncpy(image.dataID, "TRACE1", sizeof image.dataID - 1);
    using Record = SeqImageQvNeuron::QvNeuronT;
    Record* a = image.tracerRecords.addNew();
    a->frame = 2;
    a->channel = 1;
    setTracerText(a->modelText, "1 1 3.5 4.5 0 1 -1\n2 3 5 4.5 0 1 1\n");
    setTracerText(a->spineText, "spines\n");
    setTracerText(a->settingsFileText, "[/d/cell0.tif]\nthreshold=12\n");
    a->windowFrame = {40, 50, 600, 400};
    Record* b = image.tracerRecords.addNew();   // frame 0, channel 0, nothing traced
    (void)b;

    const QString path = dir.filePath(QStringLiteral("traced.dts"));
    ASSERT_EQ(appendNativeImagePacket(&image, fileT(QUrl::fromLocalFile(path))), 0);

    SeqImageOffline back(1);
    PacketLocation at(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(back.open(&at, false), 0);
    ASSERT_EQ(back.tracerRecords.count(), 2);
    const Record* r = back.findTracerRecord(2, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tracerTextOf(r->modelText), "1 1 3.5 4.5 0 1 -1\n2 3 5 4.5 0 1 1\n");
    EXPECT_EQ(tracerTextOf(r->spineText), "spines\n");
    EXPECT_EQ(tracerTextOf(r->settingsFileText), "[/d/cell0.tif]\nthreshold=12\n");
    EXPECT_EQ(r->settingsBlock.count(), 0);
    EXPECT_EQ(r->windowFrame, (Record::Frame{40, 50, 600, 400}));
    const Record* empty = back.findTracerRecord(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->windowFrame.isZero());
    EXPECT_EQ(empty->modelText.count(), 0);
}

// A damaged record among the image's entries: the records stored after it still come back when
// the packet is opened again (the parameter file's loader stops at an entry that answers an
// error, so a refused field must not be one).
TEST(TracerRecordsNativeFile, RegressionADamagedRecordKeepsTheRecordsAfterIt)
{
    QTemporaryDir dir;
    installImageFileReaders();
    SeqImageOffline image(1);
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, 16, 12, 2, 3, 4,
                                  [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
              0);
    std::strncpy(image.dataID, "TRACE2", sizeof image.dataID - 1);
    using Record = SeqImageQvNeuron::QvNeuronT;
    Record* a = image.tracerRecords.addNew();
    a->frame = 1;
    setTracerText(a->modelText, "DAMAGED-MODEL-TEXT\n");
    Record* b = image.tracerRecords.addNew();
    b->frame = 2;
    b->channel = 1;
    setTracerText(b->modelText, "1 1 3.5 4.5 0 1 -1\n");
    const QString path = dir.filePath(QStringLiteral("traced.dts"));
    ASSERT_EQ(appendNativeImagePacket(&image, fileT(QUrl::fromLocalFile(path))), 0);

    // The first record's model count, in the file beside the packet that holds the entries,
    // is made larger than its block.
    const std::string marker = "DAMAGED-MODEL-TEXT\n";
    bool damaged = false;
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && !damaged) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf(QByteArray::fromStdString(marker));
        if (at < 12 || f.fileName() == path)
            continue;
        uint32_t head[3];
        std::memcpy(head, bytes.constData() + at - 12, sizeof head);
        ASSERT_EQ(head[0], 4u);   // the model's field tag, its block length and its count
        ASSERT_EQ(head[2], uint32_t(marker.size()));
        const uint32_t tooLarge = 0x7fffffff;
        std::memcpy(bytes.data() + at - 4, &tooLarge, 4);
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
        damaged = true;
    }
    ASSERT_TRUE(damaged);

    SeqImageOffline back(1);
    PacketLocation at(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(back.open(&at, false), 0);
    ASSERT_EQ(back.tracerRecords.count(), 2);
    const Record* first = back.findTracerRecord(1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->modelText.count(), 0);
    const Record* second = back.findTracerRecord(2, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tracerTextOf(second->modelText), "1 1 3.5 4.5 0 1 -1\n");
}

// Tracing done in a tracer window is saved back with the image's settings when the image goes
// (with "save back parameters" on), though nothing else of the image changed: the save-back asks
// the tracing whether it changed, which stores each window's state into its record first.
TEST(TracerRecordsNativeFile, RegressionTracingOfAnOpenWindowIsSavedBack)
{
    installImageFileReaders();
    using Record = SeqImageQvNeuron::QvNeuronT;
    // The windows still open when the image goes, closed before with "no show", or left on the
    // traced frame by a step to a frame without tracing (which stored their state already).
    enum How { StillOpen, ClosedFirst, SteppedAway };
    for (const How how : {StillOpen, ClosedFirst, SteppedAway}) {
        const bool closedFirst = how == ClosedFirst;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("traced.dts"));
        {
            SeqImageOffline image(1);
            ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, 16, 12, 2, 3, 4,
                                          [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
                      0);
            std::strncpy(image.dataID, "TRACE3", sizeof image.dataID - 1);
            ASSERT_EQ(appendNativeImagePacket(&image, fileT(QUrl::fromLocalFile(path))), 0);
        }

        // The tracer windows (one per channel) show the model the user traced: store hands it
        // to each record.
        struct Window {
            std::string model;
        } window;
        auto& h = SeqImageQvNeuron::tracerWindowHooks();
        h.make = [&window](SeqImageQvNeuron*) { return reinterpret_cast<windowT*>(&window); };
        h.load = [](windowT*, SeqImageQvNeuron*, int64_t, int64_t) -> statusT { return 0; };
        h.store = [&window](windowT*, Record& record, bool* changed) -> statusT {
            const std::string before = tracerTextOf(record.modelText);
            setTracerText(record.modelText, window.model);
            if (changed)
                *changed = before != window.model;
            return 0;
        };
        const ImageWindowSettings saved = imageWindowSettings();
        imageWindowSettings().saveBackParams = true;
        {
            SeqImageOffline back(1);
            PacketLocation at(QUrl::fromLocalFile(path), 0);
            ASSERT_EQ(back.open(&at, false), 0);
            ASSERT_EQ(back.doQvNeuronOption(SeqImageQvNeuron::kShowTracer), 0);
            ASSERT_EQ(back.tracerWindows.size(), size_t(back.channelCount()));
            window.model = "1 1 3.5 4.5 0 1 -1\n";
            if (closedFirst) {
                ASSERT_EQ(back.doQvNeuronOption(SeqImageQvNeuron::kNoShowTracer), 0);
            }
            if (how == SteppedAway) {
                back.selectFrame(1, false);
                ASSERT_EQ(back.currentFrame, 1);
                ASSERT_EQ(back.findTracerRecord(1, 0), nullptr);
            }
            EXPECT_EQ(back.saveBackHeader(), 0);
        }
        SeqImageQvNeuron::tracerWindowHooks() = {};
        imageWindowSettings() = saved;

        SeqImageOffline again(1);
        PacketLocation at(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(again.open(&at, false), 0);
        for (uint32_t c = 0; c < uint32_t(again.channelCount()); ++c) {
            const Record* r = again.findTracerRecord(0, c);
            ASSERT_NE(r, nullptr) << how << " " << c;
            EXPECT_EQ(tracerTextOf(r->modelText), "1 1 3.5 4.5 0 1 -1\n") << how << " " << c;
        }
    }
}
