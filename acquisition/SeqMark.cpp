// The Mark control of a camera panel: a mark in the running sequence, the external command sent
// with it and its line in the Log.

#include "acquisition/BioImageDialog.h"

#include "ephys/data/EventMarkOps.h"
#include "sequence/core/SeqImageCommentMarks.h"

#include "ui/wincNS.h"

#include <QTime>

bool BioImageDialog::seqMark(bool sendCommand)
{
    if (!(status & kSeq))
        return false;
    bool written = false;
    if (sendCommand && sendCmdWithMark) {
        QByteArray cmd = externalCmdWithMarkStr.toUtf8();
        cmd.append('\n');
        int64_t n = cmd.size();
        written = markPort.write(n, cmd.constData()) == kNoErr;
    }
    const double seconds = BioImageOnline::now() - seqImage.startTime;
    // The mark is a token in the sequence image's comment, where its plots read it and its saves
    // store it; a comment too full for it keeps what it has.
    (void)appendMarkToComment(seqImageCommentMarks(&seqImage), 0, seconds);
    if (written && markPort.isOpen()) {
        // The reply is discarded. It ends when the line is empty, or at the latest after
        // kMarkReplyMs: a device that never stops talking cannot keep the panel here.
        const double t0 = BioImageOnline::now();
        uint8_t byte = 0;
        while ((BioImageOnline::now() - t0) * 1000.0 < kMarkReplyMs && markPort.readByte(&byte) == kNoErr) {
        }
    }
    appendToLog(QStringLiteral("\n[%1 seq mark at %2sec]")
                    .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                    .arg(seconds, 0, 'f', 1));
    // The plots draw the new mark; the side panel's information counts it while it shows the run.
    seqImage.sendToChildWindows(30053);
    if (SeqImageT::sidePanelShowing() && SeqImageT::sidePanelShowing()(&seqImage))
        seqImage.updateUtilPanel(false);
    return true;
}

void BioImageDialog::markWithCommand()
{
    if (!isControlAllowed(52)) {
        systemBeep();
        if (window_)
            window_->refresh();
        return;
    }
    seqMark(true);
}
