#include "app/eventDetectGlue.h"

#include "events/view/EventDetectInfoWindow.h"
#include "events/view/EventDetectSettingsDialog.h"
#include "events/eventDetectRec.h"
#include "app/prefs/prefRecords.h"

void installEventDetectGlue()
{
    static PrefRecordFunctions owner(
        [](std::vector<uint8_t>& block) {
            block = makeEventDetectPrefRecord();
            return true;
        },
        [](const std::vector<uint8_t>& block) { takeEventDetectPrefRecord(block); });
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2120, &owner);
    installEventDetectSettingsDialog();
    EventDetectInfoWindow::install();
}
