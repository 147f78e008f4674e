#pragma once
// A save panel for documents kept as packages: folders on disk, with a suffix of their own, that
// the user sees and saves as one file. Qt's panel takes such a folder for a folder: with one
// named in the name field it labels its button "Open" and steps into the folder when pressed.
// This panel keeps the button "Save" and, on Save, asks whether to replace the package, as a save
// panel asks for an existing file; the package then is the panel's answer.

#include <QFileDialog>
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

private:
    bool isPackage(const QString& path) const;
    // Puts "Save" back on the button the panel labels "Open" for a package.
    void relabel();

    QStringList suffixes_;
    QUrl chosen_;
};
