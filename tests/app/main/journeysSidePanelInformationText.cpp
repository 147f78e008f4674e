// The image side panel's information text keeps every item and its commas after the user chose a
// note format of fewer items and tabs in Edit › "Log format...": that choice is for the notes.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"

#include <QAbstractButton>
#include <QTextEdit>
#include <QUrl>

using namespace journey;

namespace qvj_journeysSidePanelInformationText {

namespace {

QTextEdit* sidePanelInformation()
{
    WindowNS* w = BioImageUtilDlg::shared().window();
    return w ? w->findChild<QTextEdit*>(QStringLiteral("infoTE")) : nullptr;
}

// The panel's information text while it shows the frame (1-based), else a null text.
QString sidePanelInformationAtFrame(int frame)
{
    return onMain([frame] {
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        QTextEdit* info = sidePanelInformation();
        if (!info || !info->isVisible() || panel.getInt(1) != frame)
            return QString();
        return info->toPlainText();
    });
}

} // namespace

JOURNEY(side_panel_information_keeps_every_item_and_commas_whatever_the_note_format)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString dataId = QStringLiteral("cel0000001");
    const QString path = folder() + QStringLiteral("/cell.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 3, 1, nullptr, nullptr, 0))
            return s;
        seq.setDataID(dataId.toLatin1().constData(), false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    const QString title = QStringLiteral("cell.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the side panel's information text of frame 1"),
            [] { return programIdle() && !sidePanelInformationAtFrame(1).isEmpty(); });
    const QString before = sidePanelInformationAtFrame(1);
    step(QStringLiteral("the panel tells: ") + before);
    check(before.contains(dataId) && before.contains(QLatin1Char(',')) && !before.contains(QLatin1Char('\t')),
          QStringLiteral("the data ID, with commas"));

    step(QStringLiteral("a note format without the data ID, with tabs"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log format...")});
    const QString format = QStringLiteral("Image note format");
    waitWindow(format);
    waitDialogTakesInput(format);
    // The "data ID" switch (item 5) off, the "tab" separator (item 21) on.
    setChecked(format, 5, false);
    setChecked(format, 21, true);
    click(format, QStringLiteral("OK"));
    waitWindowGone(format);

    step(QStringLiteral("the next frame, from the side panel's step button"));
    journeySteps::bringImageWindowToFront(title);
    const std::function<QWidget*()> next = [] { return BioImageUtilDlg::shared().viewWithTag(4); };
    const QPoint middle = onMain([&] { return next() ? next()->rect().center() : QPoint(); });
    clickAt(next, middle);
    waitFor(QStringLiteral("the side panel's information text of frame 2"),
            [] { return programIdle() && !sidePanelInformationAtFrame(2).isEmpty(); });
    const QString after = sidePanelInformationAtFrame(2);
    step(QStringLiteral("the panel tells: ") + after);
    check(after.contains(dataId), QStringLiteral("the panel still names the data ID"));
    check(after.contains(QLatin1Char(',')) && !after.contains(QLatin1Char('\t')), QStringLiteral("still with commas"));

    step(QStringLiteral("the note format kept the choice"));
    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log format...")});
    waitWindow(format);
    waitDialogTakesInput(format);
    const QString shown = onMain([&] {
        auto* dataIdBox = qobject_cast<QAbstractButton*>(button(format, QStringLiteral("data ID")));
        auto* tabs = qobject_cast<QAbstractButton*>(button(format, QStringLiteral("tab")));
        if (!dataIdBox || !tabs)
            return QStringLiteral("no such switches");
        return QStringLiteral("data ID %1, tab %2").arg(dataIdBox->isChecked() ? "on" : "off", tabs->isChecked() ? "on" : "off");
    });
    check(shown == QStringLiteral("data ID off, tab on"), QStringLiteral("the dialog shows: ") + shown);
    click(format, QStringLiteral("Cancel"));
    waitWindowGone(format);
    quit();
}

} // namespace qvj_journeysSidePanelInformationText
