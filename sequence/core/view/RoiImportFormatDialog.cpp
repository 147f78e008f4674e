#include "sequence/core/view/RoiImportFormatDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageRoiText.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr const char* kRoiImportFormatNib = "DialogSeqImageRoiImportFormat";

WindowNS* buildRoiImportFormat(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(260, 280), QSizeF(360, 170)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("ROI import"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(new QLabel(QStringLiteral("Each ROI in the clipboard is")));
    auto* m = tagged(new MatrixNS, 3);
    m->addCell(QStringLiteral("left, top, width, height"), 0, 0, 1);
    m->addCell(QStringLiteral("left, top, right, bottom"), 1, 0, 2);
    setControlActionNS(m, "action:", owner);
    layout->addWidget(m);
    auto* box = tagged(new QCheckBox(QStringLiteral("ROI shapes for each frame")), 4);
    setControlActionNS(box, "action:", owner);
    layout->addWidget(box);
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

bool roiImportFormatDialogWith(int* format, bool* perFrame, bool perFrameEnabled, const ImageDialogPass& pass)
{
    static const bool registered = [] {
        nibNS::registerNib(QString::fromLatin1(kRoiImportFormatNib), buildRoiImportFormat);
        return true;
    }();
    (void)registered;
    dialogT d(kRoiImportFormatNib);
    if (!d.isOpen() || !format || !perFrame)
        return false;
    d.setInt(3, *format == 2 ? 2 : 1);
    d.setInt(4, 0);
    d.hiliteControl(4, perFrameEnabled);
    for (;;) {
        const int64_t item = pass(d);
        if (item == 2)
            return false;
        if (item == 1)
            break;
    }
    *format = d.getInt(3) == 2 ? 2 : 1;
    *perFrame = perFrameEnabled && d.getInt(4) != 0;
    return true;
}

void installRoiTextPasteboard()
{
    RoiTextPasteboard& board = roiTextPasteboard();
    board.setString = [](const QString& text) {
        QClipboard* clip = QGuiApplication::clipboard();
        clip->clear();
        clip->setText(text);
    };
    board.string = [] { return QGuiApplication::clipboard()->text(); };
    board.chooseFormat = [](int* format, bool* perFrame, bool perFrameEnabled) {
        return roiImportFormatDialogWith(format, perFrame, perFrameEnabled,
                                         [](dialogT& d) { return d.runModalLoop(false); });
    };
}
