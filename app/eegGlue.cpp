#include "eegGlue.h"

#include "EEGReader.h"
#include "openerHooks.h"

void installEegGlue()
{
    // The viewer keeps itself alive with its window; a failed open has already shown its alert.
    openerHooks().openEEG = [](const QUrl& url) { EEGReader::initWithURL(url); };
}
