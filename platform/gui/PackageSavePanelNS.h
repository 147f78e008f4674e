#pragma once
// A save panel for documents kept as packages: folders on disk, with a suffix of their own, that
// the user sees and saves as one file. Qt's panel takes such a folder for a folder: with one
// named in the name field it labels its button "Open" and steps into the folder when pressed.
// This panel keeps the button "Save" and, on Save, asks whether to replace the package, as a save
// panel asks for an existing file; the package then is the panel's answer. A double-click (or
// Return) on a package in the panel's list chooses it the same way, where Qt's panel steps into
// it; plain folders are still stepped into.

#include <QFileDialog>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QUrl>

class PackageSavePanelNS : public QFileDialog
{
public:
    // `packageSuffixes`: the suffixes of package folders ("layout"), without the dot; compared
    // regardless of case. A save panel (accept mode Save, Qt's own widgets) from the start.
    PackageSavePanelNS(QWidget* parent, const QString& caption, const QStringList& packageSuffixes);

    // The package chosen in place of the panel's own answer (empty when the panel answered).
    QUrl chosenPackage() const { return chosen_; }

    // The existing package the name field names (its absolute path), else empty.
    QString namedPackage() const;

    void accept() override;

protected:
    // A double-click or Return on a package in the folder list: the package is named and Save
    // pressed, in place of the panel stepping into the folder.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The package the list item at `index` shows, else empty.
    QString packageAt(const QModelIndex& index) const;
    // Names the package in the name field and presses Save (the replace question).
    void choosePackage(const QString& path);
    bool isPackage(const QString& path) const;
    // Puts "Save" back on the button the panel labels "Open" for a package.
    void relabel();

    QStringList suffixes_;
    QUrl chosen_;
};
