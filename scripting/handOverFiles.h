#pragma once
// The files the bridges to outside applications hand over (Igor Text files, workbooks): written
// aside and renamed into place without ever replacing a file already there, in a folder the user
// chooses once.

#include "core/qvStatus.h"

#include <QString>

#include <functional>

// Writes the bytes to "<folder>/<base><suffix>", or to "<base> 2<suffix>", "<base> 3<suffix>"...
// when taken: each try is a new file beside the target renamed to it only if the name is free.
// 0 and the path in `written`; 263 disk full, -5000 no access, -20 another write failure.
statusT writeUniqueFile(const QString& folder, const QString& base, const QString& suffix, const char* bytes,
                        size_t size, QString* written);
// Moves a finished file (`from`, in the folder) to the first free such name; the same answers.
statusT renameToUniqueFile(const QString& from, const QString& folder, const QString& base, const QString& suffix,
                           QString* written);
// A new, empty file beside `target` to be written and renamed later: its path, or empty.
QString newFileBeside(const QString& target);

// The folder kept under the preference key: when unset, the asker is shown once with the
// default suggested (without an asker the default is taken) and its answer kept. The folder is
// made when missing. 0; 257 when the asker was cancelled; 256 when it cannot be made.
statusT chosenHandOverFolder(const QString& prefKey, const QString& defaultFolder,
                             const std::function<QString(const QString&)>& asker, QString* folder);
// "<the user's documents>/<name>".
QString documentsSubfolder(const QString& name);
