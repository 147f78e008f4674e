#include "sequence/core/view/SeqImagePasteSpecialDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "ui/menuItemText.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

constexpr const char* kPasteSpecialNib = "DialogBioImageCopyPasteSpecial";
constexpr int64_t kTickAll = 15, kTickNone = 16;

// Titles of the check boxes, in word order.
constexpr const char* kPasteTitles[PasteSpecialChoices::kWords] = {
    "Background",        "Ratio & [Ca] param.", "Active ROI",       "ROI shapes",       "ROI color",
    "ROI is Oval",       "Display mode",        "All image params", "Magnification",    "Pixel size",
    "Scale bar",         "Plot value range",    "Plot time range",  "Plot window size", "Shift & rotation correction"};

WindowNS* buildPasteSpecial(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 300), QSizeF(420, 360)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Paste special"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    const int rows = (PasteSpecialChoices::kWords + 1) / 2;
    for (int k = 1; k <= PasteSpecialChoices::kWords; ++k) {
        auto* box = tagged(new QCheckBox(shownAsWritten(QString::fromLatin1(kPasteTitles[k - 1]))), PasteSpecialChoices::tagOfWord(k));
        setControlActionNS(box, "action:", owner);
        grid->addWidget(box, (k - 1) % rows, (k - 1) / rows);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* all = tagged(new QPushButton(QStringLiteral("All")), kTickAll);
    auto* none = tagged(new QPushButton(QStringLiteral("None")), kTickNone);
    setControlActionNS(all, "action:", owner);
    setControlActionNS(none, "action:", owner);
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT pasteSpecialDialogWith(SeqImageOnDisk& image, const uint8_t* record,
                               const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kPasteSpecialNib), buildPasteSpecial);
    }
    dialogT dlg(kPasteSpecialNib);
    if (!dlg.isOpen())
        return 256;
    PasteSpecialChoices working = pasteSpecialChoices();
    for (int k = 1; k <= PasteSpecialChoices::kWords; ++k)
        dlg.turnControl(PasteSpecialChoices::tagOfWord(k), working.word(k), true);
    for (;;) {
        bool allOn = true, allOff = true;
        for (int64_t tag : PasteSpecialChoices::kTagWalk) {
            const bool on = dlg.isControlOn(tag);
            allOn = allOn && on;
            allOff = allOff && !on;
        }
        dlg.hiliteControl(kTickAll, !allOn);
        dlg.hiliteControl(kTickNone, !allOff);
        const int64_t item = pass(dlg);
        if (item == 2)
            return 257;
        if (item == kTickAll || item == kTickNone) {
            for (int64_t tag : PasteSpecialChoices::kTagWalk)
                dlg.turnControl(tag, item == kTickAll, true);
            continue;
        }
        if (item == 1)
            break;
    }
    for (int k = 1; k <= PasteSpecialChoices::kWords; ++k)
        working.setWord(k, dlg.isControlOn(PasteSpecialChoices::tagOfWord(k)));
    pasteSpecialChoices() = working;
    return pasteSpecial(image, record, working);
}

statusT pasteSpecialDialog(SeqImageOnDisk& image, const uint8_t* record)
{
    return pasteSpecialDialogWith(image, record, [](dialogT& d) { return d.runModalLoop(false); });
}
