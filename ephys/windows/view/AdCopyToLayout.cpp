#include "ephys/windows/view/AdCopyToLayout.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdPrintSheets.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/FrameInSheet.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutWindowController.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "layout/layoutServices.h"

#include <QApplication>
#include <QFileInfo>

#include <cmath>

QByteArray adCaptureSweepImage(AdDialog& w, const rectT<double>& frame)
{
    auto* c = dynamic_cast<AdDialogNS*>(w.controller());
    auto* view = c ? qobject_cast<ViewNS*>(c->mainSweep.data()) : nullptr;
    const double width = std::fabs(frame.s.x), height = std::fabs(frame.s.y);
    if (!view || !(width >= 1) || !(height >= 1) || width > 100000 || height > 100000)
        return {};
    const QSize saved = view->size();
    view->resize(int(std::lround(width)), int(std::lround(height)));
    const QByteArray pdf = view->pdfData(QRectF(0, 0, double(view->width()), double(view->height())));
    view->resize(saved);
    return pdf;
}

QString adFramePageTitle(AdDialog& w)
{
    fileT f(w.datafile);
    f.setupURL();
    const QString path = f.url.toLocalFile();
    if (!path.isEmpty())
        return QFileInfo(path).completeBaseName();
    return w.dataIDString();
}

statusT adCopyToLayout(AdDialog& w, bool withoutSource)
{
    MacAdPrintDialog& print = adPrintSettings();
    AdConv* before = print.record;
    print.record = &w;
    adTakeLayoutSpacing(print);
    print.printNextFrame(1);
    const QByteArray pdf = adCaptureSweepImage(w, print.frame);
    print.record = before;
    if (pdf.isEmpty())
        return kErrGeneral;
    LayoutWindowController* front = LayoutWindowController::frontOne();
    LayoutController* layout = front ? front->layout() : nullptr;
    if (!layout)
        return kErrGeneral;
    LayoutPicture picture;
    picture.data = pdf;
    picture.size = vec2<double>(std::fabs(print.frame.s.x), std::fabs(print.frame.s.y));
    const QByteArray title = adFramePageTitle(w).toUtf8();
    QUrl url;
    int64_t fpos = 0;
    QString dataID;
    if (!withoutSource) {
        fileT f(w.datafile);
        f.setupURL();
        url = f.url;
        fpos = w.fpos;
        dataID = QString::fromLatin1(w.data_id, int(strnlen(w.data_id, 11)));
    }
    const auto element = layout->addImage(picture, nullptr, title.constData(), true, url, fpos, dataID, false);
    if (WindowNS* win = w.window())
        win->makeKeyAndOrderFront();
    return element ? 0 : kErrGeneral;
}

statusT adPageLoop(AdDialog& w, const std::function<statusT()>& process)
{
    const int64_t n = int64_t(w.layoutPageCount);
    const double span = w.disp_stoptime - w.disp_starttime;
    for (int64_t i = 0; i < n; ++i) {
        if (QApplication::mouseButtons() != Qt::NoButton)
            break;
        if (statusT st = process())
            return st;
        if (w.disp_starttime + span >= w.duration)
            break;
        const double from = w.disp_stoptime;
        w.setDisplayRange(from, from + span);
        w.needsRerender = 1;
        w.updateRangeTexts();
        w.updateTimeScroller();
        w.redrawSweepView(true);
    }
    return 0;
}

statusT adSweepLoop(AdDialog& w, int64_t n, const std::function<statusT()>& process)
{
    statusT reported = 0;
    for (;;) {
        const statusT st = process();
        if (st != 0)
            return st;
        if (n == 0)
            break;
        const int dir = n > 0 ? 1 : -1;
        n -= dir;
        if (n == 0 && !adWindowSettings().advanceAfterLog)
            break;
        // The average and overlay windows hold one sweep of their own and no file to step
        // through: re-reading their packet would empty them. The record browser window, an
        // overlay window of a file, steps through its file's overlays.
        if (dynamic_cast<AdDialogPlus*>(&w) && !dynamic_cast<AdMeta*>(&w))
            break;
        const int64_t position = w.fpos;
        const statusT moved = w.readSweep(1, dir, 0);
        if (moved != 0) {
            w.fpos = position;
            w.header_overwritable = false;
            w.readSweep(1, 0, 0);
            if (n != 0)
                reported = moved;
            break;
        }
        if (n == 0)
            break;
    }
    return reported;
}
