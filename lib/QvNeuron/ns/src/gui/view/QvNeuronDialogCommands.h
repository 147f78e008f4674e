#pragma once
// The display window's dialog and export commands: "Image Info..." (40153), "Settings..."
// (40071), "Spine Classifier..." (40338) and the exports 4167-4174, registered with the tracer's
// command dispatch. The program's start-up calls installTracerDialogCommands once.

void installTracerDialogCommands();
