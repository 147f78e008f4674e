// Three native files opened from File › Open with "open as a stack", the middle one (in recording
// order) cut within the header of its second packet: the stack is not made, the read's error is
// alerted, and no window of a stack short of that file's frames opens.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/formats/SeqImageOfflineCombinedSegments.h"
#include "sequence/core/SeqImageOffline.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdint>
#include <tuple>
#include <vector>

using namespace journey;

namespace qvj_journeysStackOfACutSegmentFile {

namespace cutStackJourney {

constexpr int kSide = 8;

// One packet of two 16-bit frames appended to `path`; 0 or the writer's status.
statusT appendTwoFramePacket(const QString& path, int base, uint32_t recorded, const char* id)
{
    fileT file;
    file.setURL(QUrl::fromLocalFile(path));
    SeqImageOffline im(1);
    if (const statusT s = im.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, 2, 1, nullptr,
                                           nullptr, 0))
        return s;
    for (int f = 0; f < 2; ++f) {
        auto* v = static_cast<uint16_t*>(im.rawDataPtr(f, 0, 0));
        for (int i = 0; i < kSide * kSide; ++i)
            v[i] = uint16_t(base + f);
        im.timeStamps.push_back(uint32_t(100 * f));
    }
    im.recordTimeSec = recorded;
    im.setDataID(id, false);
    return appendNativeImagePacket(&im, file);
}

// a.dts (one packet), b.dts (two packets, the second cut 24 bytes into its header), c.dts (one
// packet), recorded in that order.
QStringList writeFiles()
{
    const QString a = folder() + QStringLiteral("/a.dts"), b = folder() + QStringLiteral("/b.dts"),
                  c = folder() + QStringLiteral("/c.dts");
    const statusT st = onMain([&] {
        for (const auto& [path, base, recorded, id] :
             {std::tuple<QString, int, uint32_t, const char*>{a, 100, 1700000000u, "a1"},
              {b, 200, 1700000005u, "b1"}}) {
            if (const statusT s = appendTwoFramePacket(path, base, recorded, id))
                return s;
        }
        const int64_t secondStart = QFileInfo(b).size();
        if (const statusT s = appendTwoFramePacket(b, 300, 1700000006u, "b2"))
            return s;
        if (const statusT s = appendTwoFramePacket(c, 400, 1700000010u, "c1"))
            return s;
        QFile cut(b);
        if (!cut.open(QIODevice::ReadWrite) || !cut.resize(secondStart + 24))
            return statusT(kErrFileIO);
        return statusT(0);
    });
    check(st == 0, QStringLiteral("the files written (%1)").arg(st));
    return {a, b, c};
}

JOURNEY(a_stack_of_a_file_cut_within_a_packet_is_refused_with_the_read_error)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QStringList paths = writeFiles();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAsAStack(paths);
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said.contains(QStringLiteral("File I/O error")), QStringLiteral("the read's error alerted (%1)").arg(said));
    waitFor(QStringLiteral("the program idle"), [] { return programIdle(); });
    const bool anyStack = onMain([] {
        return dynamic_cast<SeqImageOfflineCombinedSegments*>(journeySteps::lastImage()) != nullptr;
    });
    check(!anyStack, QStringLiteral("no stack opened"));
    quit();
}

} // namespace cutStackJourney

} // namespace qvj_journeysStackOfACutSegmentFile
