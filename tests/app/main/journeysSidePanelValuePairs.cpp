// The side panel's value pairs of a z stack keep their integer part however large it is typed:
// 3000000000 typed into the first channel's first value comes back as 3000000000 once the panel
// is filled again (the next slice), not turned into -2147483648 by a 32-bit integer.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOffline.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysSidePanelValuePairs {

namespace {

// The panel's field `tag` while it shows slice `slice` (1-based) of the image with `dataId`,
// else a null text (main thread).
QString valuePairAtSlice(const QString& dataId, int64_t tag, int slice)
{
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    SeqImageOnDisk* image = journeySteps::imageOfDataId(dataId);
    QWidget* field = panel.viewWithTag(tag);
    if (!image || panel.currentImage() != image || !field || !field->isVisible() || panel.getInt(42) != slice)
        return QString();
    return panel.getString(tag);
}

} // namespace

JOURNEY(side_panel_value_pair_keeps_a_count_past_32_bits)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString dataId = QStringLiteral("zst0000001");
    const QString path = folder() + QStringLiteral("/stack.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 1, 2, nullptr, nullptr, 0))
            return s;
        seq.setDataID(dataId.toLatin1().constData(), false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the z stack written (%1)").arg(written));
    const QString title = QStringLiteral("stack.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the side panel's z-stack box at slice 1"),
            [&] { return programIdle() && onMain([&] { return !valuePairAtSlice(dataId, 2001, 1).isNull(); }); });

    step(QStringLiteral("type 3000000000 into the first value pair field"));
    const auto field = [] { return BioImageUtilDlg::shared().viewWithTag(2001); };
    journeySteps::typeIntoEditableField(field, QStringLiteral("3000000000"));
    waitFor(QStringLiteral("the value reaching the image"), [&] {
        return programIdle() && onMain([&] {
                   SeqImageOnDisk* image = journeySteps::imageOfDataId(dataId);
                   return image && image->panelSettings.channelPairs[0][0] == 3e9;
               });
    });

    step(QStringLiteral("the next slice, from the z box's step button: the panel is filled again"));
    const std::function<QWidget*()> next = [] { return BioImageUtilDlg::shared().viewWithTag(44); };
    const QPoint middle = onMain([&] { return next() ? next()->rect().center() : QPoint(); });
    clickAt(next, middle);
    waitFor(QStringLiteral("the side panel at slice 2"),
            [&] { return programIdle() && onMain([&] { return !valuePairAtSlice(dataId, 2001, 2).isNull(); }); });
    const QString shown = onMain([&] { return valuePairAtSlice(dataId, 2001, 2); });
    check(shown == QStringLiteral("3000000000"), QStringLiteral("the field shows ") + shown);
    quit();
}

} // namespace qvj_journeysSidePanelValuePairs
