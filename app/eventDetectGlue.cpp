#include "eventDetectGlue.h"

#include "EventDetectInfoWindow.h"
#include "EventDetectSettingsDialog.h"
#include "eventDetectRec.h"
#include "prefRecords.h"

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
