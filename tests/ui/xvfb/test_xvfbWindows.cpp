// A text window and a dialog of tagged controls on a real X server: they are mapped and
// painted, the controls answer by tag, and a screenshot of the screen is saved in the build
// folder and checked for content.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/gui/GeometryNS.h"
#include "ui/MyTextEditWindow.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "ui/TabViewNS.h"
#include "ui/TextViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "platform/dispatch/qvDispatch.h"

namespace {

constexpr const char* kNib = "XvfbTaggedControls";

template <class W>
W* tagged(W* w, int64_t tag)
{
    QVControl::setTag(w, tag);
    return w;
}

WindowNS* buildTaggedDialog(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(QPointF(520, 500), QSizeF(360, 330)), WindowNS::Titled | WindowNS::Closable);
    w->setShowsMenuBar(false);
    w->setTitle("Tagged controls");
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(tagged(new QLabel("Threshold (pA):"), 4));
    layout->addWidget(tagged(new SlideTextEditNS, 5));
    layout->addWidget(tagged(new QCheckBox("Subtract baseline"), 7));
    auto* matrix = tagged(new MatrixNS, 9);
    matrix->addCell("Rising", 0, 0, 1);
    matrix->addCell("Falling", 0, 1, 2);
    layout->addWidget(matrix);
    auto* popup = tagged(new QComboBox, 10);
    popup->addItems({"Mean", "Median", "Maximum"});
    layout->addWidget(popup);
    auto* box = new BoxNS("Filter");
    box->setTag(13);
    auto* boxLayout = new QVBoxLayout(box);
    auto* tabs = new TabViewNS;
    tabs->setTag(12);
    tabs->addTab(new QLabel("Bessel"), "Low pass");
    tabs->addTab(new QLabel("Notch"), "Mains");
    boxLayout->addWidget(tabs);
    layout->addWidget(box);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(tagged(new QPushButton("Cancel"), 2));
    row->addWidget(tagged(new QPushButton("OK"), 1));
    layout->addLayout(row);
    return w;
}

bool exposed(QWidget* w)
{
    return w && w->windowHandle() && w->windowHandle()->isExposed();
}

// Pixels of the rectangle (global Qt coordinates) that are clearly darker than the rest.
int darkPixels(const QImage& shot, const QRect& r)
{
    int n = 0;
    const QRect c = r.intersected(shot.rect());
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x)
            n += qGray(shot.pixel(x, y)) < 90;
    return n;
}

} // namespace

TEST(XvfbWindows, TextWindowAndTaggedDialogAreDrawnOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    nibNS::registerNib(kNib, buildTaggedDialog);

    MyTextEditWindow text;
    ASSERT_EQ(text.openWindow(rectT<double>(40, 400, 420, 300), "Log", true), 0);
    RtfDocument doc;
    RtfCharFormat heading;
    heading.fontFamily = "DejaVu Sans";
    heading.pointSize = 20;
    heading.bold = true;
    doc.appendText("Recording 2024-09-05", heading, RtfAlignment::Center);
    text.textview->setRichText(doc);
    for (int i = 0; i < 12; ++i)
        text.printf("\nsweep %d: peak %.1f pA at %d ms", i + 1, -35.5 - i, 120 + 4 * i);

    dialogT dlg(kNib);
    ASSERT_TRUE(dlg.isOpen());
    dlg.setString(5, "12.5");
    dlg.turnControl(7, true, true);
    dlg.setInt(9, 2);
    dlg.setInt(10, 2);
    dlg.setInt(12, 2);
    dlg.show();

    // The controls answer by tag.
    EXPECT_FLOAT_EQ(dlg.getFloat(5), 12.5f);
    EXPECT_TRUE(dlg.isControlOn(7));
    EXPECT_EQ(dlg.getInt(9), 2);
    EXPECT_EQ(dlg.getInt(10), 2);
    EXPECT_EQ(dlg.getInt(12), 2);
    EXPECT_EQ(dlg.getString(4), "Threshold (pA):");

    QWidget* tw = text.window();
    QWidget* dw = dlg.window();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return exposed(tw) && exposed(dw); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));

    // Wait until the text shows on the screen (painting follows the exposure).
    QImage shot;
    const QRect textRect(tw->mapToGlobal(QPoint(0, 0)), tw->size());
    const QRect dialogRect(dw->mapToGlobal(QPoint(0, 0)), dw->size());
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return darkPixels(shot, textRect) > 200 && darkPixels(shot, dialogRect) > 100;
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "text " << darkPixels(shot, textRect) << " dialog " << darkPixels(shot, dialogRect);

    const QString path = QDir(QV_BINARY_DIR).filePath("ui_xvfb_screenshot.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < saved.height(); y += 3)
        for (int x = 0; x < saved.width(); x += 3)
            colours.insert(saved.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "the screenshot is blank";

    // The window stands where its content rectangle says (screen coordinates, y up).
    const QRectF content = text.window()->contentRectInScreen();
    EXPECT_NEAR(content.x(), 40, 1);
    EXPECT_NEAR(content.width(), 420, 1);

    dlg.close();
    text.close();
}
