#include "eventCounterGlue.h"

#include "TinyEventCounter.h"
#include "openerHooks.h"

void installEventCounterGlue()
{
    // The window keeps its controller alive; a failed read has already shown its alert. The
    // opener gives a counter no owner.
    openerHooks().openEventCounter = [](const QUrl& url) { TinyEventCounter::initWithURL(url, nullptr); };
}
