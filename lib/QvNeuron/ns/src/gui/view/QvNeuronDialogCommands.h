#pragma once
// The display window's dialog and export commands: "Image Info..." (40153), "Settings..."
// (40071), "Spine Classifier..." (40338) and the exports 4167-4174, registered with the tracer's
// command dispatch. The program's start-up calls installTracerDialogCommands once.

#include "core/qvStatus.h"
#include "scripting/spreadsheet.h"

#include <QString>

void installTracerDialogCommands();

// The workbook of an export: its text pasted into one sheet from A1, tab-separated lines, numbers
// as numbers.
SpreadsheetWorkbook qvNeuronExportWorkbook(const QString& text);

// Opens a TIFF in ImageJ (Debian's, with the user's ImageJ folder) and leaves it running: 0, or
// 266 with the text stored when ImageJ is missing or does not start.
statusT qvNeuronOpenInImageJ(const QString& tiff);
