#pragma once
// The save panel of an export: it offers a name beside the source with the export format's
// extension (never the source itself) and refuses, with a word and without closing, a name
// that is the file an open window was read from — before the panel's own question whether to
// replace it, so that no one can confirm writing over raw data by habit.

#include <QFileDialog>

class ExportSavePanel : public QFileDialog {
public:
    // `source` is the file the exported window was read from (may be empty), `extension` the
    // export format's, without its dot. A non-native panel, as the program's other panels.
    ExportSavePanel(QWidget* parent, const QString& title, const QString& source, const QString& extension);

    // The last refusal's text (for the panel's own tests and journeys); empty when none.
    QString refusal() const { return refusal_; }

protected:
    void accept() override;

private:
    QString refusal_;
};

// The export panel run to its end, in the manner of QFileDialog::getSaveFileName: `proposed` a
// name or a path (its folder then the panel's), `filter` the name filter (may be empty). The
// path chosen; empty after Cancel.
QString exportSaveFileName(QWidget* parent, const QString& title, const QString& proposed, const QString& filter = QString());

// True when the panel may close on `path`: it is not an open source. Otherwise shows the reason
// over `parent` (a sheet that does not block) and answers false.
bool exportPanelAccepts(QWidget* parent, const QString& path, QString* refusal = nullptr);
