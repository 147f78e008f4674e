// A file element reopens its file as the open panel does: a native image packet written by numpy
// is opened once from File › Open and once dropped on a layout and double-clicked there; both
// windows show the ratio-capable kind of image.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutView.h"
#include "ratio/HighImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFile>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLayoutFileElementOpens {
using journeySteps::layoutViewIn;

namespace {

// Three pixels over twenty frames, no spikes: any native image serves.
constexpr const char* kPlainPacket = R"PY(
import sys, numpy
write_sparse_packet(sys.argv[1], spiking_courses(3, 20, 4, {}), numpy.arange(20), b'lay001', b'file element\0')
)PY";

size_t fileElementImageCount() { return ImageDocumentList::shared().documents().size(); }

} // namespace

JOURNEY(layout_file_element_opens_a_native_image_as_the_open_panel_does)
{
    const QString dropped = folder() + QStringLiteral("/cells.dts");
    const QString opened = folder() + QStringLiteral("/panel.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kPlainPacket), {dropped});
    check(QFile::copy(dropped, opened), QStringLiteral("a second copy of the packet"));
    start();
    waitWindow(QStringLiteral("Log"));

    step(QStringLiteral("File › Open the packet"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({opened});
    waitFor(QStringLiteral("the packet's image"), [] { return fileElementImageCount() == 1; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const bool panelRatio = onMain([] { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()) != nullptr; });
    check(panelRatio, QStringLiteral("the open panel opens a native image ratio-capable"));

    step(QStringLiteral("the other copy dropped on a new layout"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };
    dropFiles(view, QPoint(60, 80), {dropped});
    waitFor(QStringLiteral("the file element on the page"), [&] {
        LayoutView* v = layoutViewIn(title);
        return v && v->layout() && v->layout()->elements().size() == 1 &&
               dynamic_cast<LayoutElementFile*>(v->layout()->elements()[0].get()) != nullptr;
    });
    const QPoint centre = onMain([&] {
        LayoutView* v = layoutViewIn(title);
        const rectT<double> r = v->layout()->elements()[0]->destRect();
        const double z = v->layout()->zoom();
        return QPoint(int((r.o.x + r.s.x / 2) * z), int((r.o.y + r.s.y / 2) * z));
    });

    step(QStringLiteral("a double click on the element opens its image"));
    doubleClickAt(view, centre);
    waitFor(QStringLiteral("a second image"), [] { return fileElementImageCount() == 2; });
    const bool elementRatio = onMain([] { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()) != nullptr; });
    check(elementRatio == panelRatio, QStringLiteral("the element's image is of the open panel's kind"));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutFileElementOpens
