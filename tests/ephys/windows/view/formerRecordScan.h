#pragma once
// The record browser's walk over a data file as it was before its packet reads went through a
// read-ahead window (one read of the header per packet), kept to compare the trees they build.

#include "ephys/windows/view/AdMeta.h"

#include <QFileInfo>

#include <atomic>
#include <functional>

inline statusT formerScanPackets(AdMetaT& tree, AdDialog& scratch, const std::atomic<bool>* stop,
                                 const std::function<void()>& eachPass = {})
{
    // An A/D record keeps its parameter file in the "<data file>.qvprm" folder: without the
    // folder no packet has one, and the walk does not look for one per packet.
    fileT f(scratch.datafile);
    f.setupURL();
    const QString path = f.url.toLocalFile();
    scratch.noExternalPrefFiles = scratch.usesParamFolder() && !path.isEmpty() && !QFileInfo::exists(path + ".qvprm");
    // Each read hands back the packet's header, from which the next step is taken without
    // reading the header again.
    uint8_t header[ElOp::kHeaderReadSize];
    const AdDialog::CopyDefaults copyDefaults(scratch);
    statusT st = scratch.readPacket(0, 0, true, header);
    if (st == 0)
        st = tree.appendRecordAsOverlay(scratch);
    while (st == 0 && !(stop && stop->load())) {
        if (eachPass)
            eachPass();
        st = scratch.readPacket(1, 1, true, header);
        if (st == 0)
            st = tree.appendRecordAsOverlay(scratch);
    }
    scratch.noExternalPrefFiles = false;
    return st;
}
