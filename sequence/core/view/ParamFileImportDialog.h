#pragma once
// The parameter-file import: a chosen ".qvprm" file's entries as a tree of check boxes (ticks
// remembered per entry; a ticked parent greys its children, a parent with some ticked children
// shows the mixed state), over the rules of SeqParamFileImport.

#include "sequence/core/SeqParamFileImport.h"

#include <QDialog>

#include <functional>

#include <map>

class QTreeWidget;
class QTreeWidgetItem;

class ParamFileImportDialog : public QDialog {
public:
    // `file` has been read (with the remembered ticks) and stays owned by the caller.
    ParamFileImportDialog(ExternalPrefFile* file, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return tree_; }
    QTreeWidgetItem* itemOf(const SeqParam* p) const;

private:
    void addItems(SeqParam& p, QTreeWidgetItem* parentItem);
    void sync();
    QTreeWidget* tree_ = nullptr;
    std::map<QTreeWidgetItem*, SeqParam*> entries_;
    bool syncing_ = false;
};

// Names the entries of a file just read for an image (titles and the image's children), with or
// without the remembered ticks: the image's `imageExternalParamList`.
using ParamFileNamer = std::function<void(ExternalPrefFile* file, bool withPreferences)>;

// Reads a ".qvprm" file for the import: entries named by `namer`; with `withTicks` each entry
// takes its remembered tick and untitled top-level entries are dropped (an entry the namer left
// untitled cannot be shown). 0, or the read's failure.
statusT readParamFileForImport(ExternalPrefFile* file, const QString& path, const ParamFileNamer& namer, bool withTicks);

// Asks for a ".qvprm" file starting in `folder`, reads it (remembered ticks, untitled top-level
// entries dropped) and lets the user tick entries; false on Cancel.
bool chooseParamFileEntries(ExternalPrefFile* file, const QString& folder, QWidget* parent,
                            const ParamFileNamer& namer = {});
// Asks for a ".qvprm" file and reads it without the remembered ticks; false on Cancel.
bool chooseParamFile(ExternalPrefFile* file, const QString& folder, QWidget* parent, const ParamFileNamer& namer = {});
