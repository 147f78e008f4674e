// Layouts and lab notebooks as a user makes them: a notebook filled from an image window, saved,
// closed, opened again and printed to PDF; the layout's help; an image sent to Igor.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/WindowNS.h"
#include "app/BioImageWindow.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/wincNS.h"
#include "platform/gui/ApplicationNS.h"
#include "core/qvStatus.h"
#include <typeinfo>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLayout {
using journeySteps::layoutViewIn;

namespace {

// A six-frame 16-bit stack written by tifffile: pixel (x, y) of frame t is 100 + 10 t + x + 2 y.
QString writeLayoutStack(const QString& name)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import numpy as np, tifffile, sys\n"
                          "y, x = np.mgrid[0:48, 0:64]\n"
                          "stack = np.stack([(100 + 10 * t + x + 2 * y).astype(np.uint16) for t in range(6)])\n"
                          "tifffile.imwrite(sys.argv[1], stack)\n"),
           {tif});
    return tif;
}

// Opens the file through File › Open and answers the TIFF options: a time lapse.
void openLayoutStack(const QString& tif)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("TIFF read options"));
    // The pages are the frames of one time lapse.
    setChecked(QStringLiteral("TIFF read options"), 20, true);
    setChecked(QStringLiteral("TIFF read options"), 13, true);
    click(QStringLiteral("TIFF read options"), QStringLiteral("OK"));
    waitWindow(QFileInfo(tif).fileName());
}

LayoutController* layoutIn(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    return v ? v->layout() : nullptr;
}

// Element kinds of the layout in list order: "file", "text" or "other".
QStringList layoutKinds(const QString& title)
{
    return onMain([&] {
        QStringList kinds;
        if (LayoutController* l = layoutIn(title))
            for (const LayoutElementRef& e : l->elements())
                kinds << (dynamic_cast<LayoutElementText*>(e.get())   ? QStringLiteral("text")
                          : dynamic_cast<LayoutElementImage*>(e.get()) ? QStringLiteral("picture")
                                                                       : QStringLiteral("other"));
        return kinds;
    });
}

} // namespace

JOURNEY(layout_labnotebook_from_an_image_saved_reopened_and_printed)
{
    const QString tif = writeLayoutStack(QStringLiteral("cells.tif"));
    const QString notebook = folder() + QStringLiteral("/notes.dizirez");
    const QString title = QStringLiteral("notes.dizirez");
    start();
    waitWindow(QStringLiteral("Log"));
    openLayoutStack(tif);

    step(QStringLiteral("a new lab notebook, saved at once"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Dizirez")});
    answerSavePanel(notebook);
    waitWindow(title);
    check(onMain([&] { return layoutIn(title) != nullptr; }), QStringLiteral("the notebook window has its page"));

    step(QStringLiteral("a ROI over the whole image gives its time-course plot"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    step(QStringLiteral("the plot \"%1\" copied and pasted into the notebook").arg(plot));
    bringToFront(plot);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    bringToFront(title);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the plot on the page"), [&] { return layoutIn(title)->elements().size() == 1; });

    step(QStringLiteral("the image's picture copied and pasted into the notebook"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    bringToFront(title);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    // The image's record comes with its picture: its data ID above it.
    waitFor(QStringLiteral("the image on the page"), [&] { return layoutIn(title)->elements().size() == 3; });

    step(QStringLiteral("a text copied from another program and pasted"));
    onMain([] { QApplication::clipboard()->setText(QStringLiteral("Cells, 6 frames, 16 bit")); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the text on the page"), [&] { return layoutIn(title)->elements().size() == 4; });
    const QStringList onPage({QStringLiteral("picture"), QStringLiteral("text"), QStringLiteral("picture"), QStringLiteral("text")});
    check(layoutKinds(title) == onPage,
          QStringLiteral("plot, the image's data ID, image and text on the page: ") + layoutKinds(title).join(QStringLiteral(",")));
    step(QStringLiteral("save and close"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the notebook saved"), [&] { return !layoutIn(title)->isDirty(); });
    check(QFileInfo::exists(folder() + QStringLiteral("/notes.pdf")), QStringLiteral("the notebook's PDF beside it"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(title);

    step(QStringLiteral("open it again"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({notebook});
    waitWindow(title);
    waitFor(QStringLiteral("the notebook read"), [&] { return layoutIn(title) && !layoutIn(title)->loading(); });
    check(layoutKinds(title) == onPage, QStringLiteral("plot, data ID, image and text read back: ") + layoutKinds(title).join(QStringLiteral(",")));
    check(onMain([&] {
              auto* t = dynamic_cast<LayoutElementText*>(layoutIn(title)->elements()[3].get());
              return t && t->plainText() == QStringLiteral("Cells, 6 frames, 16 bit");
          }),
          QStringLiteral("the text read back"));

    step(QStringLiteral("the pages as PDF"));
    const QString pdf = folder() + QStringLiteral("/printed.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("a PDF file")});
    answerSavePanel(pdf);
    waitFor(QStringLiteral("the PDF written"), [&] { return QFileInfo(pdf).size() > 0; });
    const QString pages = python(QStringLiteral("import sys, re\n"
                                                "data = open(sys.argv[1], 'rb').read()\n"
                                                "assert data.startswith(b'%PDF'), 'not a PDF'\n"
                                                "print(len(re.findall(rb'/Type\\s*/Page[^s]', data)))\n"),
                                 {pdf});
    check(pages.trimmed().toInt() >= 1, QStringLiteral("the PDF has its page: ") + pages);
    quit();
}

JOURNEY(layout_help_opens_the_manuals_sections)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::recordDesktopUrls();

    step(QStringLiteral("a new layout and its help button"));
    const QString layoutTitle = journeySteps::newLayoutWindow();
    int seen = journeySteps::desktopUrlCount();
    click(layoutTitle, QStringLiteral("?"));
    journeySteps::expectPageOpened(seen, QStringLiteral("general.html"), QStringLiteral("layoutwindow"));

    step(QStringLiteral("a lab notebook's help button"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Dizirez")});
    answerSavePanel(folder() + QStringLiteral("/help.dizirez"));
    waitWindow(QStringLiteral("help.dizirez"));
    seen = journeySteps::desktopUrlCount();
    click(QStringLiteral("help.dizirez"), QStringLiteral("?"));
    journeySteps::expectPageOpened(seen, QStringLiteral("general.html"), QStringLiteral("labnote"));

    step(QStringLiteral("every item of the Manual menu"));
    const struct {
        const char* item;
        const char* page;
        const char* fragment;
    } items[] = {{"Contents", "contents.html", ""},
                 {"Index", "index_listing.html", ""},
                 {"File Menu", "general.html", "filemenu"},
                 {"Edit Menu", "general.html", "editmenu"},
                 {"Layout Menu", "general.html", "layoutmenu"},
                 {"ImageOption(general) Menu", "imaging.html", "imageOptionMenu"},
                 {"ImageOption(each image) Menu", "imaging.html", "localImageOptionImageBrowser"},
                 {"A/D Option Menu", "electrophysiology.html", "adOptionMenu"},
                 {"Misc Option Menu", "general.html", "anchor6194491"},
                 {"Window Menu", "general.html", "windowmenu"},
                 {"History", "history.html", ""}};
    for (const auto& it : items) {
        seen = journeySteps::desktopUrlCount();
        chooseMenu({QStringLiteral("Manual"), QString::fromLatin1(it.item)});
        journeySteps::expectPageOpened(seen, QString::fromLatin1(it.page), QString::fromLatin1(it.fragment));
    }
    quit();
}

JOURNEY(layout_image_frames_to_igor_parsed_back)
{
    const QString tif = writeLayoutStack(QStringLiteral("stack.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    openLayoutStack(tif);
    journeySteps::bringImageWindowToFront(QStringLiteral("stack.tif"));
    check(onMain([] {
              for (QWidget* w : windows(QStringLiteral("stack.tif")))
                  if (auto* ns = qobject_cast<WindowNS*>(w))
                      if (auto* c = dynamic_cast<wincNS*>(ns->windowController()))
                          if (auto* b = dynamic_cast<BioImageWindow*>(c->windowt()))
                              return b->image->frameCount == 6;
              return false;
          }),
          QStringLiteral("the six pages open as six frames"));
    // The image as waves (not as a picture), all frames in one wave: the frames become its layers.
    const QString itx = journeySteps::igorTextOfAllFrames();
    step(QStringLiteral("the waves read back against the TIFF's pixels"));
    // Igor Text writes a wave row by row (x), columns (y) across, layer (frame) after layer.
    const QString out = python(QStringLiteral(R"(
import sys, re, numpy as np, tifffile
stack = tifffile.imread(sys.argv[1])            # (frames, y, x)
text = open(sys.argv[2], encoding='latin-1').read()
m = re.search(r'WAVES(/\S+)*/N=\((\d+),(\d+),(\d+)\)\s+(\S+)\s*\nBEGIN\n(.*?)\nEND', text, re.S)
assert m, 'no three-dimensional wave in ' + sys.argv[2]
w, h, n, name = int(m.group(2)), int(m.group(3)), int(m.group(4)), m.group(5)
assert (n, h, w) == stack.shape, ('dimensions', (w, h, n), stack.shape)
values = np.array(m.group(6).split(), dtype=float).reshape(n, w, h)
assert np.array_equal(values, stack.transpose(0, 2, 1).astype(float)), 'values differ'
assert re.search(r'X\s*SetScale/P z 0,1,"",\s*' + re.escape(name), text), 'no z scale for ' + name
print(name)
)"),
                               {folder() + QStringLiteral("/stack.tif"), itx});
    step(QStringLiteral("the wave ") + out.trimmed());
    quit();
}

} // namespace qvj_journeysLayout
