// An image's parameter file as a user writes and reads one: File › Export › "Parameter file of
// this image segment (.qvprm)" on a native packet writes a file that names the data file and the
// packet (Python reads the blocks and the alias's file name); File › Import › "image parameter
// file..." of a file Python wrote with a comment block, the "comment" entry ticked in the tree:
// the image then holds that comment. A file exported the same way with a "ROI shapes" entry
// appended by Python: the tree offers the ROI parts of the image parameters by their titles, and the
// "ROI shapes" entry ticked gives the image that polygon.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/roi/Roi.h"
#include "sequence/core/view/ParamFileImportDialog.h"

#include <QApplication>
#include <QList>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

using namespace journey;

namespace qvj_journeysImageParamFileExportImport {

namespace {

// The blocks of a parameter file (length and id, little-endian) as Python reads them: the ids,
// then the file name of the alias record of block 5 (its length at byte 50, the name after it).
constexpr const char* kParamExportBlocksReader = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
at, ids, name = 0, [], ''
while at + 8 <= len(b):
    n, t = struct.unpack_from('<II', b, at)
    if t == 5 and not name:
        alias = b[at + 8:at + 8 + n]
        name = alias[51:51 + alias[50]].decode()
    ids.append(str(t))
    at += 8 + n
print(','.join(ids), name)
)PY";

// A parameter file of one comment block, as the program's blocks are laid out.
constexpr const char* kCommentFileWriter = R"PY(
import struct, sys
text = b'bath 2 mM Ca\0'
open(sys.argv[1], 'wb').write(struct.pack('<II', len(text), 4) + text)
print('made')
)PY";

// Appends the "ROI shapes" entry of one polygon ROI (polygonRoiShapesEntryPython's, which comes
// before it) to the file.
constexpr const char* kRoiShapesAppender = R"PY(
import sys
open(sys.argv[1], 'ab').write(roi_shapes_entry)
print('appended')
)PY";

const QString kParamImportTitle = QStringLiteral("Select Image parameter file.");

ParamFileImportDialog* paramImportTree()
{
    auto* d = dynamic_cast<ParamFileImportDialog*>(QApplication::activeModalWidget());
    return d && d->isVisible() ? d : nullptr;
}

QTreeWidgetItem* paramImportItem(const QString& name)
{
    ParamFileImportDialog* d = paramImportTree();
    if (!d)
        return nullptr;
    const QList<QTreeWidgetItem*> found = d->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.size() == 1 ? found.front() : nullptr;
}

} // namespace

JOURNEY(image_parameter_file_export_names_its_packet_and_import_applies_the_comment_ticked)
{
    const QString title = journeySteps::startAndOpenTwoPacketSeries();

    step(QStringLiteral("File › Export › Parameter file of this image segment (.qvprm)"));
    const QString exported = folder() + QStringLiteral("/exported.qvprm");
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"),
                QStringLiteral("Parameter file of this image segment (.qvprm)")});
    answerSavePanel(exported);
    waitFileWritten(exported);
    const QString blocks = python(QString::fromUtf8(kParamExportBlocksReader), {exported}).trimmed();
    check(blocks.startsWith(QStringLiteral("5,6,15,1")) && blocks.endsWith(QStringLiteral(" series.dts")),
          QStringLiteral("the exported file names its data file and packet first: ") + blocks);

    step(QStringLiteral("Python writes a parameter file holding a comment"));
    const QString commented = folder() + QStringLiteral("/commented.qvprm");
    const QString made = python(QString::fromUtf8(kCommentFileWriter), {commented}).trimmed();
    check(made == QStringLiteral("made"), QStringLiteral("the comment file written: ") + made);

    step(QStringLiteral("File › Import › image parameter file..., the comment ticked"));
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("image parameter file...")});
    answerOpenPanel({commented});
    // The dialog takes a user's clicks and keys once it is the active window.
    waitFor(QStringLiteral("the tree of the file's entries, active"), [] {
        return onMain([] { return paramImportItem(QStringLiteral("comment")) && paramImportTree()->isActiveWindow(); });
    });
    const auto treeView = [] {
        ParamFileImportDialog* d = paramImportTree();
        return d ? d->tree()->viewport() : nullptr;
    };
    const QPoint onComment = onMain([] {
        QTreeWidgetItem* item = paramImportItem(QStringLiteral("comment"));
        return item ? item->treeWidget()->visualItemRect(item).center() : QPoint();
    });
    clickAt(treeView, onComment);
    key(kParamImportTitle, Qt::Key_Space);
    waitFor(QStringLiteral("the comment ticked"), [] {
        return onMain([] {
            QTreeWidgetItem* item = paramImportItem(QStringLiteral("comment"));
            return item && item->checkState(0) == Qt::Checked;
        });
    });
    click(kParamImportTitle, QStringLiteral("OK"));
    waitFor(QStringLiteral("the image holds the comment"), [] {
        return onMain([] {
            SeqImageOnDisk* image = ImageDocumentList::shared().last();
            return image && image->commentText() == QStringLiteral("bath 2 mM Ca");
        });
    });
    quit();
}

JOURNEY(image_parameter_file_import_offers_the_roi_parts_by_their_titles_and_applies_roi_shapes)
{
    const QString title = journeySteps::startAndOpenTwoPacketSeries();

    step(QStringLiteral("File › Export › Parameter file of this image segment (.qvprm), a polygon appended"));
    const QString shapes = folder() + QStringLiteral("/shapes.qvprm");
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"),
                QStringLiteral("Parameter file of this image segment (.qvprm)")});
    answerSavePanel(shapes);
    waitFileWritten(shapes);
    const QString appended =
        python(journeySteps::polygonRoiShapesEntryPython() + QString::fromUtf8(kRoiShapesAppender), {shapes}).trimmed();
    check(appended == QStringLiteral("appended"), QStringLiteral("the ROI shapes entry appended: ") + appended);

    step(QStringLiteral("File › Import › image parameter file..., the tree of its entries"));
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("image parameter file...")});
    answerOpenPanel({shapes});
    waitFor(QStringLiteral("the tree of the file's entries, active"), [] {
        return onMain([] {
            return paramImportItem(QStringLiteral("image parameters")) && paramImportItem(QStringLiteral("ROI shapes")) &&
                   paramImportTree()->isActiveWindow();
        });
    });
    // The file has its own entry of every ROI with its shapes: the image parameters offer no second.
    const QString offered = onMain([] {
        QStringList texts;
        if (QTreeWidgetItem* params = paramImportItem(QStringLiteral("image parameters")))
            for (int i = 0; i < params->childCount(); ++i)
                texts << params->child(i)->text(0);
        return texts.join(QStringLiteral(", "));
    });
    check(offered == QStringLiteral("pixel size, ROI shape, ROI color"),
          QStringLiteral("the image parameters offer their ROI parts by title: ") + offered);

    step(QStringLiteral("\"ROI shapes\" ticked, OK"));
    const auto treeView = [] {
        ParamFileImportDialog* d = paramImportTree();
        return d ? d->tree()->viewport() : nullptr;
    };
    const QPoint onShapes = onMain([] {
        QTreeWidgetItem* item = paramImportItem(QStringLiteral("ROI shapes"));
        return item ? item->treeWidget()->visualItemRect(item).center() : QPoint();
    });
    clickAt(treeView, onShapes);
    key(kParamImportTitle, Qt::Key_Space);
    waitFor(QStringLiteral("\"ROI shapes\" ticked"), [] {
        return onMain([] {
            QTreeWidgetItem* item = paramImportItem(QStringLiteral("ROI shapes"));
            return item && item->checkState(0) == Qt::Checked;
        });
    });
    click(kParamImportTitle, QStringLiteral("OK"));
    waitFor(QStringLiteral("the image holds the polygon Python wrote"), [] {
        return onMain([] {
            SeqImageOnDisk* image = ImageDocumentList::shared().last();
            if (!image || image->roiList.count() != 1)
                return false;
            const Roi* roi = image->roiList.elementAt(0);
            const Roi::Element* e = roi->elements.count() == 1 ? roi->elements.elementAt(0) : nullptr;
            const vec2<double> want[] = {{4.5, 3.0}, {40.25, 6.0}, {20.0, 30.5}};
            if (!roi->isPolygon || !e || e->startFrame != 0 || e->outline.count() != 3)
                return false;
            for (int v = 0; v < 3; ++v)
                if (!(e->outline.data()[v] == want[v]))
                    return false;
            return true;
        });
    });
    quit();
}

} // namespace qvj_journeysImageParamFileExportImport
