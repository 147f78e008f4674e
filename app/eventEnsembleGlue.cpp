#include "eventEnsembleGlue.h"

#include "EventEnsembleController.h"
#include "openerHooks.h"

void installEventEnsembleGlue()
{
    // The controller keeps itself alive with its window; a failed open has already shown its alert.
    openerHooks().openEventEnsemble = [](const QUrl& url) { EventEnsembleController::initWithURL(url); };
}
