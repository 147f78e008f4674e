#pragma once
// The files the open windows were read from, so that no export ever writes over one of them:
// an export to another format of a recording or an image must leave its source as it was.
//
// A window that shows a file holds an OpenSourceT for as long as it is open; the export roads
// ask refuseOpenSource before they write, and their save panels offer exportNameBeside. A file
// counts as a source when it is the same file as one of those the windows name (the same
// device and inode: another spelling of its path, or a link to it, is caught too).

#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <functional>

class OpenSourceT {
public:
    // `paths` answers the files the window shows now (it may change them, as a record browser
    // does); asked on the thread that checks, under the registry's lock (it must not make or end
    // an OpenSourceT itself).
    explicit OpenSourceT(std::function<QStringList()> paths);
    ~OpenSourceT();
    OpenSourceT(const OpenSourceT&) = delete;
    OpenSourceT& operator=(const OpenSourceT&) = delete;

private:
    int id_;
};

// True when `path` names an existing file (or folder) that an open window was read from.
bool isOpenSource(const QString& path);
// 0 when `target` may be written; else the stored message (266): "<name>" is the file a window
// was read from, and an export never replaces it.
statusT refuseOpenSource(const QString& target);
// The name a save panel offers for an export of `source` in the format with `extension`
// (without its dot): "<folder>/<base>.<extension>" beside the source, or, when that is an open
// source itself (an export to the source's own format), "<base> copy.<extension>",
// "<base> copy 2.<extension>" ... An empty extension keeps the name without one.
QString exportNameBeside(const QString& source, const QString& extension);
// A name without its extension: what follows the last dot when it is a short run of letters
// and digits ("cells.tif" -> "cells"; "Plot 1.5 s" and "run.12" stay whole).
QString exportBaseName(const QString& name);
// The name an export of the window titled `title` is offered: its base name and the extension.
QString exportNameOfTitle(const QString& title, const QString& extension);
// `name` (a record's data ID, a window's title, or a name made of them) as one file's name for a
// save panel: a "/" in it (a date, a ratio "F1/F2") names no folder, so it becomes "_", as in the
// A/D text export's names.
QString exportFileNameOf(const QString& name);
