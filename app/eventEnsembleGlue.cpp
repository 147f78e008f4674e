#include "app/eventEnsembleGlue.h"

#include "events/view/EventEnsembleController.h"
#include "app/model/openerHooks.h"

void installEventEnsembleGlue()
{
    // The controller keeps itself alive with its window; a failed open has already shown its alert.
    openerHooks().openEventEnsemble = [](const QUrl& url) { EventEnsembleController::initWithURL(url); };
}
