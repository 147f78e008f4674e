#include "app/spikeTimingGlue.h"

#include "ephys/data/PacketLocation.h"
#include "events/view/SpikeTimingDialog.h"
#include "app/model/openerHooks.h"

void installSpikeTimingGlue()
{
    // The window owns itself once it is open (closing it deletes it); a failed open leaves no
    // window, and the opener reports the status.
    openerHooks().openSpikeTiming = [](PacketLocation* location) -> statusT {
        if (!location)
            return kErrGeneral;
        auto* dialog = new SpikeTimingDialog;
        const statusT st = dialog->openFile(location->file);
        if (st != 0)
            delete dialog;
        return st;
    };
}
