// Layouts fed from outside as a user feeds them: a picture dropped from the file browser with
// Shift and Option held, drawn from its file and reopened by a double click; styled text copied
// in another program and pasted with its colours; a pinch on the page; an image's pixel time
// courses handed to Igor and read back by numpy.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "core/rtfCodec.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayout2 {
using journeySteps::layoutViewIn;

namespace {

// File › New › Layout; the new window's title.
QString layout2NewLayout()
{
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    return title;
}

// The point of the view (widget coordinates) showing the layout point.
QPoint layout2ViewPoint(const QString& title, const vec2<double>& p)
{
    return onMain([&] {
        LayoutView* v = layoutViewIn(title);
        const double z = v && v->layout() ? v->layout()->zoom() : 1.0;
        return QPoint(int(p.x * z), int(p.y * z));
    });
}

// Quits, answering the question about the changed layout with Don't Save.
void layout2QuitWithoutSaving()
{
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace

JOURNEY(layout2_picture_dropped_with_shift_option_is_drawn_from_its_file_and_reopens_it)
{
    // Six 8-bit frames written by tifffile, dark enough to see on the white page.
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import numpy as np, tifffile, sys\n"
                          "y, x = np.mgrid[0:80, 0:120]\n"
                          "stack = np.stack([(40 + 5 * t + (x + y) % 20).astype(np.uint8) for t in range(6)])\n"
                          "tifffile.imwrite(sys.argv[1], stack)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = layout2NewLayout();
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };

    step(QStringLiteral("the TIFF dropped from the file browser with Shift and Option held"));
    dropFiles(view, layout2ViewPoint(title, vec2<double>(60, 80)), {tif}, Qt::ShiftModifier | Qt::AltModifier);
    waitFor(QStringLiteral("one element on the page"), [&] { return layoutViewIn(title)->layout()->elements().size() == 1; });
    const QString kind = onMain([&] {
        LayoutElement* e = layoutViewIn(title)->layout()->elements()[0].get();
        auto* image = dynamic_cast<LayoutElementImage*>(e);
        if (!image || dynamic_cast<LayoutElementFile*>(e))
            return QStringLiteral("not a plain picture reference");
        if (!image->image().isNull())
            return QStringLiteral("a copy of the picture kept");
        if (image->url() != QUrl::fromLocalFile(tif))
            return QStringLiteral("source ") + image->url().toString();
        const rectT<double> r = e->destRect();
        if (std::abs(r.o.x - 60) > 0.5 || std::abs(r.o.y - 80) > 0.5 || std::abs(r.s.x - 120 * 0.37) > 0.01 ||
            std::abs(r.s.y - 80 * 0.37) > 0.01)
            return QStringLiteral("frame %1 %2 %3 %4").arg(r.o.x).arg(r.o.y).arg(r.s.x).arg(r.s.y);
        return QStringLiteral("ok");
    });
    check(kind == QStringLiteral("ok"), QStringLiteral("the dropped picture: ") + kind);

    step(QStringLiteral("the page shows the picture read from its file"));
    const QImage shot = grab(title);
    const QPoint inView = layout2ViewPoint(title, vec2<double>(60 + 120 * 0.37 / 2, 80 + 80 * 0.37 / 2));
    const QPoint inWindow = onMain([&] { return view()->mapTo(view()->window(), inView); });
    const double ratio = shot.width() / double(onMain([&] { return view()->window()->width(); }));
    const QColor seen = shot.pixelColor(int(inWindow.x() * ratio), int(inWindow.y() * ratio));
    check(seen.lightness() < 120, QStringLiteral("the picture's middle is %1, not the frame's grey").arg(seen.name()));

    step(QStringLiteral("a double click on it reopens the TIFF in an image window"));
    doubleClickAt(view, inView);
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("cells.tif"));
    layout2QuitWithoutSaving();
}

JOURNEY(layout2_styled_text_and_a_picture_in_text_pasted_from_another_program)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = layout2NewLayout();

    step(QStringLiteral("red 20-point text copied in a browser, pasted"));
    runOnMain([] {
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("Figure 2: evoked responses"));
        mime->setHtml(QStringLiteral("<html><body><p><span style=\"font-family:'Times'; font-size:20pt; "
                                     "color:#ff0000;\">Figure 2: evoked responses</span></p></body></html>"));
        QGuiApplication::clipboard()->setMimeData(mime);
    });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the text on the page"), [&] { return layoutViewIn(title)->layout()->elements().size() == 1; });
    const QString styled = onMain([&] {
        auto* t = dynamic_cast<LayoutElementText*>(layoutViewIn(title)->layout()->elements()[0].get());
        if (!t)
            return QStringLiteral("not a text");
        const RtfDocument doc = t->richText();
        if (doc.paragraphs.isEmpty() || doc.paragraphs[0].runs.isEmpty())
            return QStringLiteral("no runs");
        const RtfCharFormat f = doc.paragraphs[0].runs[0].format;
        return QStringLiteral("%1 %2 %3").arg(f.fontFamily).arg(f.pointSize).arg(
            f.color ? QColor(f.color->r, f.color->g, f.color->b).name() : QStringLiteral("none"));
    });
    check(styled == QStringLiteral("Times 20 #ff0000"), QStringLiteral("the pasted text's run: ") + styled);
    const QImage shot = grab(title);
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    check(red > 50, QStringLiteral("the text shows in red on the page (%1 red pixels)").arg(red));

    step(QStringLiteral("a word processor's text holding only a picture, pasted"));
    const QString rtfPath = folder() + QStringLiteral("/picture.rtf");
    runOnMain([&] {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        RtfDocument doc;
        RtfParagraph para;
        RtfRun run;
        run.text = QString(QChar(0xFFFC));
        run.attachment = QStringLiteral("blue.png");
        para.runs.append(run);
        doc.paragraphs.append(para);
        doc.attachments.append(RtfAttachment{QStringLiteral("blue.png"), png});
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("text/rtf"), rtfWrite(doc));
        QGuiApplication::clipboard()->setMimeData(mime);
    });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the picture on the page"), [&] { return layoutViewIn(title)->layout()->elements().size() == 2; });
    const bool picture = onMain([&] {
        auto* f = dynamic_cast<LayoutElementFile*>(layoutViewIn(title)->layout()->elements()[1].get());
        return f && !f->loadImageIfNecessary().isNull();
    });
    check(picture, QStringLiteral("the one-character text became a picture element"));

    step(QStringLiteral("a pinch on the page zooms it"));
    const double before = onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
    pinch([title] { return static_cast<QWidget*>(layoutViewIn(title)); }, QPoint(100, 100), 0.5);
    waitFor(QStringLiteral("the zoom grown by the pinch"), [&] {
        return std::abs(layoutViewIn(title)->layout()->zoom() - (before + 0.5)) < 1e-9;
    });
    layout2QuitWithoutSaving();
}

JOURNEY(layout2_pixel_time_courses_to_igor_parsed_back)
{
    // Six 16-bit frames written by tifffile: pixel (x, y) of frame t is 100 + 10 t + x + 2 y.
    const QString tif = folder() + QStringLiteral("/courses.tif");
    python(QStringLiteral("import numpy as np, tifffile, sys\n"
                          "y, x = np.mgrid[0:6, 0:8]\n"
                          "stack = np.stack([(100 + 10 * t + x + 2 * y).astype(np.uint16) for t in range(6)])\n"
                          "tifffile.imwrite(sys.argv[1], stack)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("courses.tif"));
    step(QStringLiteral("click the image window"));
    post([] {
        for (QWidget* w : windows(QStringLiteral("courses.tif")))
            if (w->windowType() != Qt::Tool)
                w->activateWindow();
    });
    waitFor(QStringLiteral("the image window key"), [] {
        QWidget* a = QApplication::activeWindow();
        return a && a->windowTitle() == QStringLiteral("courses.tif") && a->windowType() != Qt::Tool;
    });
    // The image as waves, all frames, one wave a pixel's time course.
    const QString itx = journeySteps::igorTextOfAllFrames(true);
    step(QStringLiteral("every pixel's wave read back against the TIFF's pixels"));
    const QString out = python(QStringLiteral(R"(
import sys, re, numpy as np, tifffile
stack = tifffile.imread(sys.argv[1])            # (frames, y, x)
text = open(sys.argv[2], encoding='latin-1').read()
waves = {}
for m in re.finditer(r'WAVES(\S*)\s+(\S+)\s*\nBEGIN\n(.*?)\nEND', text, re.S):
    waves[m.group(2)] = np.array(m.group(3).split(), dtype=float)
n, h, w = stack.shape
found = 0
for name, values in waves.items():
    m = re.fullmatch(r'(.+)_(\d+)_(\d+)', name)
    if not m:
        continue
    x, y = int(m.group(2)), int(m.group(3))
    assert np.array_equal(values, stack[:, y, x].astype(float)), ('values of', name)
    found += 1
assert found == w * h, ('pixel waves', found, w * h)
assert 'SetScale/P z' not in text, 'layers scaled'
print(found)
)"),
                               {tif, itx});
    step(QStringLiteral("pixel waves: ") + out.trimmed());
    quit();
}

} // namespace qvj_journeysLayout2
