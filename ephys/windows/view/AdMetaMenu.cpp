// The record browser's context menu and the exports of several records that it and the File
// menu's Export items start: the records of the selected rows, "dismiss", and the Igor Pro, text,
// Igor binary and ABF exports of the selection.
#include "ephys/windows/view/AdMeta.h"

#include "ephys/windows/view/adExportDialogs.h"
#include "ephys/windows/view/adRecordsExportPanels.h"
#include "ui/menuT.h"
#include "ui/messageT.h"

#include <QAction>

#include <algorithm>

namespace {

void adMetaMenuAddRecord(std::vector<AdDialog*>& out, AdDialog* r)
{
    if (r && std::find(out.begin(), out.end(), r) == out.end())
        out.push_back(r);
}

void adMetaMenuAddGroup(std::vector<AdDialog*>& out, AdMeanT* g)
{
    if (!g)
        return;
    for (int64_t k = 0; k < g->count(); ++k)
        adMetaMenuAddRecord(out, g->elementAt(k));
}

std::vector<AdConv*> adMetaMenuAsRecords(const std::vector<AdDialog*>& in)
{
    return std::vector<AdConv*>(in.begin(), in.end());
}

// The index in the menu of the item with the tag, or -1.
int64_t adMetaMenuIndexOfTag(const menuT& menu, int64_t tag)
{
    for (int64_t i = 0; i < menu.itemTags.count(); ++i)
        if (*menu.itemTags.elementAt(i) == tag)
            return i;
    return -1;
}

} // namespace

// ---- AdMetaBrowser -----------------------------------------------------------------------------

std::vector<AdDialog*> AdMetaBrowser::selectedRecords()
{
    std::vector<AdDialog*> out;
    if (!root)
        return out;
    const listT<unsigned long> ids = selectedItemIDs(0, true);
    for (int64_t i = 0; i < ids.count(); ++i) {
        const AdMetaRec* x = rowByID(*ids.elementAt(i));
        if (!x)
            continue;
        if (x->group < 0) {
            if (x->overlayPtr)
                for (int64_t g = 0; g < x->overlayPtr->count(); ++g)
                    adMetaMenuAddGroup(out, x->overlayPtr->elementAt(g));
        } else if (x->record < 0) {
            adMetaMenuAddGroup(out, x->groupPtr);
        } else {
            adMetaMenuAddRecord(out, x->recordPtr);
        }
    }
    return out;
}

bool AdMetaBrowser::buildContextualMenu(bool testOnly, menuT* menu)
{
    if (testOnly)
        return true;
    // Stores the mouse location for the dialogs the items open.
    MyDataBrowser::buildContextualMenu(false, menu);
    if (!menu)
        return false;
    const listT<unsigned long> ids = root ? selectedItemIDs(0, true) : listT<unsigned long>();
    const int64_t selected = ids.count();
    bool oneContainer = false;
    if (selected == 1)
        if (const AdMetaRec* x = rowByID(*ids.elementAt(0)))
            oneContainer = x->record < 0;
    const struct {
        int64_t tag;
        const char* title;
        bool enabled;
    } items[] = {
        {kDismiss, "dismiss", oneContainer},
        {kIgor, "export to Igor", true},
        {kIgorSelected, "export to Igor from multiply selected records...", selected >= 2},
        {kIgorBinary, "export Igor binary file(s) (.ibw or .pxp)...", true},
        {kText, "export text file...", true},
        {kTextSelected, "export text file(s) from multiply selected records...", selected >= 2},
        {kAbf, "export Axon ABF format file(s) from multiply selected records...", true},
    };
    for (const auto& it : items)
        menu->insertItem(it.tag, QString::fromLatin1(it.title), -1, 0, 0, !it.enabled);
    return true;
}

bool AdMetaBrowser::menuCommand(int64_t tag)
{
    statusT st = 0;
    switch (tag) {
    case kDismiss: {
        const listT<unsigned long> ids = root ? selectedItemIDs(0, true) : listT<unsigned long>();
        if (ids.count() != 1)
            return true;
        st = dismissRow(*ids.elementAt(0));
        lastMenuStatus = st;
        return true;
    }
    case kIgor:
        st = sendCommand(owner, cmd::exportIgor);
        break;
    case kIgorSelected:
        st = sendCommand(owner, 30014, AdMeta::kExportIgorSelected);
        break;
    case kText:
        st = owner->exportAsText();
        break;
    case kTextSelected:
        st = owner->exportTextFiles();
        break;
    case kIgorBinary:
        st = owner->exportIgorBinaryFiles();
        break;
    case kAbf:
        st = owner->exportABFFile();
        break;
    default:
        return false;
    }
    lastMenuStatus = st;
    alertErrorCode(st);
    return true;
}

statusT AdMetaBrowser::dismissRow(uint64_t itemID)
{
    const AdMetaRec* x = rowByID(itemID);
    if (!x || x->record >= 0 || !x->overlayPtr)
        return kErrNotSupported;
    AdMultiT* overlay = x->overlayPtr;
    AdMetaT& tree = owner->tree;
    statusT st = 0;
    if (x->group >= 0) {
        AdMeanT* group = x->groupPtr;
        if (!group || group->count() < 2)
            return kErrNothingChanged;
        const bool alone = overlay->count() == 1;
        // New groups or overlays are appended at the ends of their lists, so the records still
        // to split stay where they are.
        for (int64_t k = 1; k < group->count() && st == 0; ++k) {
            AdDialog* r = group->elementAt(k);
            st = alone ? tree.appendRecordAsOverlay(*r) : overlay->addRecordAsGroup(*r, false);
        }
        while (group->count() > 1)
            group->removeContainer(group->containerAt(group->count() - 1), true);
    } else {
        for (int64_t g = 1; g < overlay->count() && st == 0; ++g)
            st = tree.appendGroupAsOverlay(*overlay->elementAt(g));
        while (overlay->count() > 1)
            overlay->remove(overlay->containerAt(overlay->count() - 1), true);
    }
    rebuild();
    return st;
}

// ---- AdMeta ------------------------------------------------------------------------------------

int64_t AdMeta::exportMenuCommand(messageT* msg, bool* handled)
{
    *handled = true;
    if (msg->code == 30013) {
        auto* menu = reinterpret_cast<menuT*>(msg->value1);
        if (menu) {
            const listT<unsigned long> ids =
                metaBrowser()->browser.root ? metaBrowser()->browser.selectedItemIDs(0, true) : listT<unsigned long>();
            const int64_t selected = ids.count();
            const int64_t igor = adMetaMenuIndexOfTag(*menu, cmd::exportIgor);
            menu->insertItem(kExportIgorSelected, QStringLiteral("Igor from multiply selected records"),
                             igor >= 0 ? igor + 1 : -1, 0, 0, selected < 2);
            const int64_t text = adMetaMenuIndexOfTag(*menu, 30016);
            menu->insertItem(kExportTextSelected, QStringLiteral("Text as file from multiply selected records"),
                             text >= 0 ? text + 1 : -1, 0, 0, selected < 2);
            menu->insertItem(kExportIgorBinary, QStringLiteral("Igor binary file(s)"), -1, 0, 0, selected < 1);
            menu->insertItem(kExportAbf, QStringLiteral("Axon ABF file(s)"), -1, 0, 0, false);
        }
        *handled = false;   // the A/D window adds its own items after these
        return 0;
    }
    switch (msg->value1) {
    case kExportIgorSelected:
        return exportSelectedToIgor();
    case kExportTextSelected:
        return exportTextFiles();
    case kExportIgorBinary:
        return exportIgorBinaryFiles();
    case kExportAbf:
        return exportABFFile();
    default:
        *handled = false;
        return 0;
    }
}

statusT AdMeta::exportSelectedToIgor()
{
    for (AdDialog* r : metaBrowser()->browser.selectedRecords()) {
        statusT st = r->readFromFile(1, 0, false);
        if (st == 0)
            st = adExportRecordToIgor(*r, QString(), nullptr);
        r->clearData();
        if (st != 0)
            return st;
    }
    return 0;
}

statusT AdMeta::exportTextFiles()
{
    return adRecordsExportTextPanel(*this, adMetaMenuAsRecords(metaBrowser()->browser.selectedRecords()));
}

statusT AdMeta::exportIgorBinaryFiles()
{
    return adRecordsExportIgorPanel(*this, adMetaMenuAsRecords(metaBrowser()->browser.selectedRecords()));
}

statusT AdMeta::exportABFFile()
{
    const std::vector<AdDialog*> records = metaBrowser()->browser.selectedRecords();
    // The item is offered with nothing selected: it says what it needs rather than nothing.
    if (records.empty())
        return errorMessage("Select the records to export as an ABF file in the record list first.");
    return adRecordsExportAbfPanel(*this, adMetaMenuAsRecords(records));
}
