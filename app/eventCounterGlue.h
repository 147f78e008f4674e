#pragma once
// The document opener's event-counter row: ".counter" files open in the event counter window,
// which shows its own window or its own failure.

void installEventCounterGlue();
