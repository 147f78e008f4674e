#pragma once
// Saving a record under a new name: the automatic date-based file names and the save panel run
// with its accessory (automatic name, compression). The panel itself is window-layer code
// (view/ViewElOpSaveAs.h installs it); this part decides what is asked and what the answer means.

#include "ephys/data/ElOp.h"
#include "core/qvStatus.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// "<y><m><dd><suffix>.<extension>": the last digit of the year, the month as 1-9, O, N, D, the
// day, then the first free suffix of 01 .. 99, a0 .. z9. Placed in `where` when it is a folder,
// else beside it. The file name, or empty when all 359 names exist.
QString makeAutoFileName(const fileT& where, const char* extension, const QDate& today);
inline QString makeAutoFileName(ElOp*, const fileT& where, const char* extension) {
  return makeAutoFileName(where, extension, QDate::currentDate());
}
// Gives the record's data file an automatic name (in Documents when it names no folder) and
// makes it a new file: no packet, header not overwritable.
void setAutoName(ElOp* eo, const QDate& today = QDate::currentDate());

// What the save panel shows.
struct ElOpSavePanelRequest {
  QString prompt;         // "Select" or "Save"
  QString message;        // "Select (to append) or Input a file name"
  QString name;           // initial file name
  QString directory;      // initial folder
  QString allowedType;    // the record's extension; empty when it has none
  bool compressEnabled = false;
  bool compress = false;
};
// What the user confirmed: the folder and the typed name (the panel never asks about replacing;
// the append question below takes its place), and the check box.
struct ElOpSavePanelAnswer {
  QString directory;
  QString fname;
  bool compress = false;
};
// Runs the panel modally; false on Cancel. `autoName` gives the name the accessory's button
// puts into the name field for the folder shown.
using ElOpSavePanel = std::function<bool(const ElOpSavePanelRequest& request,
                                         const std::function<QString(const QString& folder)>& autoName,
                                         ElOpSavePanelAnswer* answer)>;
void setElOpSavePanel(ElOpSavePanel panel);

// 0 with `out` naming the chosen file (which may exist: the caller then appends, after the user
// confirmed "Appending the data to an existing file."), or 257 with `out` a copy of the record's
// file. `compress` (may be null) enables the check box and receives its state.
statusT runElOpSaveAsPanel(ElOp* eo, fileT* out, bool selectPrompt, bool* compress);

// Asks for a file with the save panel and makes it the record's file, its data ID the one the
// file's last packet carries (empty for a new file), so that the next save writes there.
// Answers the panel's error (257 on Cancel) without changing the record.
statusT saveAsWithPanel(ElOp* eo);
