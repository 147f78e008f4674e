// The shining-dot window's settings copied with Edit › Copy carry the window's frame as every
// window keeps it: the whole window on the screen, measured up from the screen's bottom, so the
// window opens there again from a file or a layout.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "platform/archive/keyedArchive.h"
#include "platform/gui/PasteboardNS.h"

#include <QGuiApplication>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QVariant>
#include <QWidget>

using namespace journey;

namespace qvj_journeysShiningDotFrame {

namespace {

// The "windowFrame" text of the shining-dot archive on the general pasteboard; empty when none.
QString copiedShiningDotFrame()
{
    const QString type = pbNS::programType(".BioImageShiningDot3D2");
    for (const PasteboardItemNS& item : PasteboardNS::general().pasteboardItems()) {
        const QByteArray archive = item.dataForType(type);
        QVariant root;
        if (!archive.isEmpty() && keyedUnarchive(archive, &root))
            return root.toMap().value(QStringLiteral("windowFrame")).toString();
    }
    return {};
}

} // namespace

// needs: xvfb
JOURNEY(threed_shining_dot_copy_carries_the_windows_frame_on_the_screen)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("dotsframe.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("dotsframe.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("dotsframe.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of shining dot")});
    waitWindow(QStringLiteral("re:^shiningDot3D: "));
    const QString title = onMain([] { return window(QStringLiteral("re:^shiningDot3D: "))->windowTitle(); });
    bringToFront(title);

    step(QStringLiteral("Edit › Copy in the shining-dot window"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    QString copied;
    waitFor(QStringLiteral("the settings on the pasteboard"), [&] {
        copied = onMain([] { return copiedShiningDotFrame(); });
        return !copied.isEmpty();
    });

    // The window as the X server places it, turned into the bottom-up measure: its left edge,
    // the distance of its bottom edge from the screen's bottom, its size.
    struct Placement {
        QRect whole;
        int screenHeight = 0;
    };
    const Placement shown = onMain([title] {
        Placement out;
        out.whole = window(title)->frameGeometry();
        out.screenHeight = QGuiApplication::primaryScreen()->geometry().height();
        return out;
    });
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\{\\{(-?[0-9.]+), (-?[0-9.]+)\\}, \\{([0-9.]+), ([0-9.]+)\\}\\}$")).match(copied);
    step(QStringLiteral("the copied frame \"%1\"; the window at %2, %3 (top), %4 × %5 on a screen %6 high")
             .arg(copied)
             .arg(shown.whole.x())
             .arg(shown.whole.y())
             .arg(shown.whole.width())
             .arg(shown.whole.height())
             .arg(shown.screenHeight));
    check(m.hasMatch(), QStringLiteral("the frame is the text of a rectangle"));
    const double x = m.captured(1).toDouble(), y = m.captured(2).toDouble();
    const double w = m.captured(3).toDouble(), h = m.captured(4).toDouble();
    check(x == shown.whole.x() && w == shown.whole.width() && h == shown.whole.height(),
          QStringLiteral("the frame holds the whole window's left edge and size"));
    check(y == shown.screenHeight - (shown.whole.y() + shown.whole.height()),
          QStringLiteral("the frame's origin is the window's bottom edge above the screen's bottom"));
    quit();
}

} // namespace qvj_journeysShiningDotFrame
