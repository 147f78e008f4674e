#include "app/eventCounterGlue.h"

#include "devices/TinyEventCounter.h"
#include "app/model/openerHooks.h"

void installEventCounterGlue()
{
    // The window keeps its controller alive; a failed read has already shown its alert. The
    // opener gives a counter no owner.
    openerHooks().openEventCounter = [](const QUrl& url) { TinyEventCounter::initWithURL(url, nullptr); };
}
