#pragma once
// The file list a later start of the program hands to the running copy over the single-instance
// socket: one path a line (UTF-8), the list ended by an empty line (a lone "\n" is an empty list).

#include <QByteArray>
#include <QStringList>

// Takes what arrived since the last call into `buffer`. True when the list is complete: `files`
// then holds its paths (empty lines dropped) and `buffer` is emptied for the next list.
bool takeLaterStartFiles(QByteArray* buffer, const QByteArray& arrived, QStringList* files);
