#include "tracking/view/QDotTextOutDialog.h"

#include "ui/exportSavePanel.h"
#include "core/openSources.h"
#include "core/pref.h"
#include "scripting/spreadsheet.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/QDotTextReport.h"
#include "tracking/QDotTrajFile.h"
#include "ui/wincNS.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const char* const kContentTitles[7] = {"trajectories",
                                       "trajectories and chunks",
                                       "chunks and stretches",
                                       "chunks, points and stretches",
                                       "longest segment of each location",
                                       "instantaneous D of each point",
                                       "points"};
const char* const kDestinationTitles[4] = {"clipboard", "Log", "text file", "new spreadsheet"};

int prefInt(const char* key)
{
    return Pref(QString::fromLatin1(key)).valueWithDefault(0).toInt();
}

} // namespace

std::function<QString(const QString& proposed, const QString& filter, QWidget* parent)>& qdotTextOutSavePath()
{
    static std::function<QString(const QString&, const QString&, QWidget*)> ask =
        [](const QString& proposed, const QString& filter, QWidget* parent) {
            return exportSaveFileName(parent, QString(), proposed, filter);
        };
    return ask;
}

statusT runQDotTextOutDialog(SeqImageOnDisk* image, const std::vector<int32_t>& order, bool drawer, QWidget* parent,
                             const std::vector<QDotReportSort>& sorts)
{
    if (!image || !image->tracker)
        return kErrNotSupported;
    Pref contentPref(QStringLiteral("DialogQdotTextOut_content"));
    Pref destinationPref(QStringLiteral("DialogQdotTextOut_destination"));
    Pref trajPref(QStringLiteral("DialogQdotTextOut_isTraj"));
    // The drawer contents need the drawer's runs.
    if (!drawer && (prefInt("DialogQdotTextOut_content") == 0 || prefInt("DialogQdotTextOut_content") == 4 ||
                    prefInt("DialogQdotTextOut_content") == 5))
        contentPref.setValue(1);

    // The sheet is window-modal: while it is up the user may still close the 3-D view (which ends
    // the tracker) or the image (which takes the view and the drawer with it). The dialog lives
    // on the heap so that a parent going deletes it cleanly, and everything is looked up again
    // once it returns.
    QPointer<QWidget> asking(parent);
    QPointer<QDialog> dialog(new QDialog(parent));
    QDialog* d = dialog;
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->setObjectName(QStringLiteral("DialogQdotTextOut"));
    d->setWindowTitle(QStringLiteral("trajectory report"));
    if (parent)
        d->setWindowModality(Qt::WindowModal);
    auto* contents = new QButtonGroup(d);
    auto* contentBox = new QGroupBox(QStringLiteral("content"), d);
    auto* contentLayout = new QVBoxLayout(contentBox);
    for (int c = 0; c < 7; ++c) {
        auto* r = new QRadioButton(QString::fromLatin1(kContentTitles[c]), contentBox);
        r->setObjectName(QStringLiteral("content.%1").arg(c));
        contents->addButton(r, c);
        contentLayout->addWidget(r);
    }
    auto* destinations = new QButtonGroup(d);
    auto* destinationBox = new QGroupBox(QStringLiteral("destination"), d);
    auto* destinationLayout = new QVBoxLayout(destinationBox);
    for (int k = 0; k < 4; ++k) {
        auto* r = new QRadioButton(QString::fromLatin1(kDestinationTitles[k]), destinationBox);
        r->setObjectName(QStringLiteral("destination.%1").arg(k));
        destinations->addButton(r, k);
        destinationLayout->addWidget(r);
    }
    auto* traj = new QCheckBox(QStringLiteral("trajectory file (.traj) instead"), d);
    traj->setObjectName(QStringLiteral("isTraj"));
    traj->setChecked(trajPref.valueWithDefault(false).toBool());
    // The two drawer contents are offered only to the drawer's list and not with a trajectory
    // file; a choice of one of them falls back to the chunks.
    auto restrict = [&] {
        const bool restricted = !drawer || traj->isChecked();
        int c = prefInt("DialogQdotTextOut_content");
        if (restricted && (c == 4 || c == 5)) {
            c = 1;
            contentPref.setValue(c);
        }
        for (int k : {4, 5})
            contents->button(k)->setEnabled(!restricted);
        if (QAbstractButton* b = contents->button(std::clamp(c, 0, 6)))
            b->setChecked(true);
    };
    if (QAbstractButton* b = destinations->button(std::clamp(prefInt("DialogQdotTextOut_destination"), 0, 3)))
        b->setChecked(true);
    restrict();
    QObject::connect(contents, &QButtonGroup::idClicked, d, [&](int id) { contentPref.setValue(id); });
    QObject::connect(destinations, &QButtonGroup::idClicked, d, [&](int id) { destinationPref.setValue(id); });
    QObject::connect(traj, &QCheckBox::toggled, d, [&](bool on) {
        trajPref.setValue(on);
        restrict();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    auto* layout = new QVBoxLayout(d);
    layout->addWidget(contentBox);
    layout->addWidget(destinationBox);
    layout->addWidget(traj);
    layout->addWidget(buttons);
    const int answer = d->exec();
    if (!dialog || (parent && !asking))
        return 257;   // the window that asked went while the sheet was up
    delete dialog.data();
    if (answer != QDialog::Accepted)
        return 257;
    // The 3-D view closed while the sheet was up: its tracker is gone, there is nothing to report.
    if (!image->tracker)
        return kErrNotSupported;
    QDotTrackerT& tracker = *image->tracker;
    const QString name = image->dataIDString();
    // A file or workbook that could not be written is told: the buttons that ask for the report
    // have nowhere else to show it, and the user would take the report for saved.
    auto told = [](statusT st) {
        if (st != 0 && st != 257)
            alertErrorCode(st);
        return st;
    };
    if (trajPref.valueWithDefault(false).toBool()) {
        const QString path = qdotTextOutSavePath()(exportFileNameOf(name) + QStringLiteral(".traj"), QStringLiteral("*.traj"), parent);
        return path.isEmpty() ? 257 : told(writeTrajFile(tracker, path));
    }
    const int mode = qdotReportMode(prefInt("DialogQdotTextOut_content"));
    const int destination = qdotReportDestination(prefInt("DialogQdotTextOut_destination"));
    const QDotTextReport report = qdotTextReport(tracker, order, mode, destination, name, drawer,
                                                 [image](int64_t f) { return image->frameTimeSec(f); }, sorts);
    switch (destination) {
    case 0:
        appendToLog(report.main);
        if (!report.garbage.isEmpty())
            appendToLog(report.garbage);
        return 0;
    case 2: {
        const QString path =
            qdotTextOutSavePath()(exportFileNameOf(name.left(11)) + QStringLiteral(".txt"), QStringLiteral("*.txt"), parent);
        return path.isEmpty() ? 257 : told(writeQdotTextReportFile(report, path));
    }
    case 3: {
        // A new workbook holding the report, as the clipboard does too.
        QApplication::clipboard()->setText(report.whole());
        SpreadsheetWorkbook book;
        const int sheet = book.newSheet(name);
        book.pasteText(sheet, 1, 1, report.whole());
        return told(excelSaveAndOpen(book, name.isEmpty() ? QStringLiteral("trajectories") : name));
    }
    default:
        QApplication::clipboard()->setText(report.whole());
        return 0;
    }
}
