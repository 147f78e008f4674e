#include "ephys/windows/view/adLayoutDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "ephys/windows/FrameInSheet.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kLayoutNib = "DialogLayoutAD";

enum LayoutTag : int64_t {
    kLayoutColumns = 5,
    kLayoutRows = 6,
    kLayoutLineWidth = 9,
    kLayoutOnePanel = 10,
    kLayoutBorder = 11,
    kLayoutDetailed = 12,
    kLayoutFurther = 13,
    kLayoutGrid = 17,
    kLayoutPageLabel = 18,
};

struct LayoutSwitch {
    int64_t tag;
    bool MacAdPrintDialog::*field;
    const char* title;
};
constexpr LayoutSwitch kLayoutSwitches[] = {
    {kLayoutOnePanel, &MacAdPrintDialog::oneChannelPanel, "all channels in one panel"},
    {kLayoutBorder, &MacAdPrintDialog::frameBorder, "frame border"},
    {kLayoutDetailed, &MacAdPrintDialog::detailedFrame, "detailed header"},
    {kLayoutFurther, &MacAdPrintDialog::furtherSwitch, "further option"},
    {kLayoutGrid, &MacAdPrintDialog::gridInPanels, "grid in panels"},
    {kLayoutPageLabel, &MacAdPrintDialog::pageLabel, "page label"},
};

WindowNS* buildLayoutDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(240, 320), QSizeF(340, 330)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Page layout"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("columns"), tagged(new QLineEdit, kLayoutColumns));
    form->addRow(QStringLiteral("rows"), tagged(new QLineEdit, kLayoutRows));
    form->addRow(QStringLiteral("line width"), tagged(new QLineEdit, kLayoutLineWidth));
    layout->addLayout(form);
    for (const LayoutSwitch& s : kLayoutSwitches) {
        auto* box = tagged(new QCheckBox(QString::fromLatin1(s.title)), s.tag);
        setControlActionNS(box, "action:", owner);
        layout->addWidget(box);
    }
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

statusT adLayoutDialogWith(MacAdPrintDialog& set, const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kLayoutNib), buildLayoutDialog);
    }
    dialogT dlg(kLayoutNib);
    if (!dlg.isOpen())
        return 256;
    dlg.setInt(kLayoutColumns, set.gridCounts[0]);
    dlg.setInt(kLayoutRows, set.gridCounts[1]);
    dlg.setStringf(kLayoutLineWidth, "%f", set.lineWidth > 0 ? set.lineWidth : 1.0);
    for (const LayoutSwitch& s : kLayoutSwitches)
        dlg.turnControl(s.tag, set.*s.field, true);
    for (;;) {
        const int64_t item = pass(dlg);
        if (item == 2)
            return 257;
        if (item != 1)
            continue;
        auto count = [&](int64_t tag) { return int16_t(std::clamp<int32_t>(dlg.getInt(tag), 1, INT16_MAX)); };
        set.gridCounts[0] = count(kLayoutColumns);
        set.gridCounts[1] = count(kLayoutRows);
        set.lineWidth = MacAdPrintDialog::takenLineWidth(dlg.getDouble(kLayoutLineWidth));
        for (const LayoutSwitch& s : kLayoutSwitches)
            set.*s.field = dlg.isControlOn(s.tag);
        return 0;
    }
}

statusT adLayoutDialog(MacAdPrintDialog& settings)
{
    return adLayoutDialogWith(settings, [](dialogT& d) { return d.runModalLoop(false); });
}
