#include "tests/app/openWindows.h"

#include "app/model/imageDocuments.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "ui/windowList.h"
#include "ui/windowT.h"

#include <QCoreApplication>

#include <set>

namespace {

void runLeftovers()
{
    qvDrainMainQueue();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        qvDrainMainQueue();
    }
}

} // namespace

void closeAllTestWindows()
{
    if (!ApplicationNS::exists())
        return;
    runLeftovers();
    // One window at a time, the list read afresh each time: a window's close may close (and
    // delete) its companions.
    std::set<windowT*> asked;
    for (;;) {
        const listT<windowT*> all = allWindowTs();
        windowT* next = nullptr;
        for (int64_t i = 0; i < all.count() && !next; ++i)
            if (!asked.count(*all.elementAt(i)))
                next = *all.elementAt(i);
        if (!next)
            break;
        asked.insert(next);
        next->requestClose();
        runLeftovers();
    }
    // Windows whose own close does nothing (their owner deletes them): the platform window goes.
    for (;;) {
        const listT<windowT*> all = allWindowTs();
        if (all.count() == 0)
            break;
        windowT* w = *all.elementAt(0);
        w->close();
        runLeftovers();
        if (allWindowTs().count() >= all.count())
            break; // nothing more closes
    }
    ImageDocumentList::shared().closeAll();
    runLeftovers();
}
