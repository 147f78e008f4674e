#include "spikeTimingGlue.h"

#include "PacketLocation.h"
#include "SpikeTimingDialog.h"
#include "openerHooks.h"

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
