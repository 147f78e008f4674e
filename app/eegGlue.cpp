#include "app/eegGlue.h"

#include "ephys/formats/view/EEGReader.h"
#include "app/model/openerHooks.h"

void installEegGlue()
{
    // The viewer keeps itself alive with its window; a failed open has already shown its alert.
    openerHooks().openEEG = [](const QUrl& url) { EEGReader::initWithURL(url); };
}
