#pragma once
// The document opener's event-ensemble row: ".events" files open in the ensemble window, which
// shows its own window or its own failure.

void installEventEnsembleGlue();
