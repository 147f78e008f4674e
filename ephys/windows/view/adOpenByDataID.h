#pragma once
// Finding the A/D record of a data ID (image documents recorded with an A/D sweep keep its
// data ID): a window showing it, a window on the same experiment's file moved to it, or, when
// asked, a new window on a file a record browser window knows.

#include <QString>

class AdDialog;
class AdDialogOffline;

// Moves the window to the record of its file with data ID `id` (letter case ignored), its
// present header saved back first; the caller then reads and shows it. False, the window left
// as it was, when the file has no such record.
bool moveAdWindowToDataID(AdDialog* window, const QString& id);

// The A/D window that now shows the record with data ID `id`, or null. With `openNew` a new
// window is opened on the file of a record browser window when no A/D window has it.
AdDialogOffline* openAdDataFile(const QString& id, bool openNew);
