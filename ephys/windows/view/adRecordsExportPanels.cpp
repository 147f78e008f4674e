#include "ephys/windows/view/adRecordsExportPanels.h"

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/ViewNS.h"
#include "ephys/formats/adRecordsExport.h"
#include "core/fileT.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

QCheckBox* recordsPrefBox(QWidget* root, int64_t tag, const QString& key)
{
    auto* box = qobject_cast<QCheckBox*>(viewWithTagNS(root, tag));
    box->setChecked(Pref(key).getBool(false));
    return box;
}

QString recordsRunPanel(AdDialog& window, const QString& title, const QString& fileType, QWidget* accessory)
{
    AdDialog::FilePanelRequest r;
    r.title = title;
    r.suggestedName = adRecordsExportName(window);
    // The name comes with its file type's extension: the panel adds it only to a name without a
    // dot, and a data file's name may hold one of its own ("run.2").
    if (!fileType.isEmpty())
        r.suggestedName += QLatin1Char('.') + fileType;
    r.fileType = fileType;
    fileT data(window.datafile);
    data.setupURL();
    r.directory = QFileInfo(data.url.toLocalFile()).absolutePath();
    r.accessory = accessory;
    return AdDialog::runFilePanel(window.window(), r);
}

} // namespace

QString adRecordsExportName(AdDialog& window)
{
    fileT data(window.datafile);
    data.setupURL();
    return QFileInfo(data.url.toLocalFile()).completeBaseName() + QLatin1Char('_') + window.dataIDString().left(11);
}

statusT adRecordsExportTextPanel(AdDialog& window, const std::vector<AdConv*>& records)
{
    using namespace adRecordsAccessory;
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("ViewAdExportAsText"));
    auto* column = new QVBoxLayout(root.get());
    column->addWidget(tagged(new QCheckBox(QStringLiteral("tab separated (else comma)")), kTextTab));
    column->addWidget(tagged(new QCheckBox(QStringLiteral("one file per record")), kTextSingleFile));
    column->addWidget(tagged(new QCheckBox(QStringLiteral("titles at the top line")), kTextTitle));
    const struct {
        int64_t tag;
        const char* key;
    } boxes[] = {{kTextTab, "ViewAdExportAsText_tab"},
                 {kTextSingleFile, "ViewAdExportAsText_singleFile"},
                 {kTextTitle, "ViewAdExportAsText_titleAtTopLine"}};
    for (const auto& b : boxes)
        recordsPrefBox(root.get(), b.tag, QString::fromLatin1(b.key));
    const QString path = recordsRunPanel(window, QStringLiteral("export as text file(s)"), QString(), root.get());
    if (path.isEmpty())
        return kErrCancel;
    for (const auto& b : boxes)
        Pref(QString::fromLatin1(b.key))
            .setValue(qobject_cast<QCheckBox*>(viewWithTagNS(root.get(), b.tag))->isChecked());
    AdTextRecordsOptions o;
    o.tab = qobject_cast<QCheckBox*>(viewWithTagNS(root.get(), kTextTab))->isChecked();
    o.singleFile = qobject_cast<QCheckBox*>(viewWithTagNS(root.get(), kTextSingleFile))->isChecked();
    o.title = qobject_cast<QCheckBox*>(viewWithTagNS(root.get(), kTextTitle))->isChecked();
    return exportAdRecordsAsText(records, fileT(QUrl::fromLocalFile(path)), o);
}

statusT adRecordsExportIgorPanel(AdDialog& window, const std::vector<AdConv*>& records)
{
    using namespace adRecordsAccessory;
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("ViewAdExportAsIgorBinary"));
    auto* column = new QVBoxLayout(root.get());
    auto* type = tagged(new QComboBox, kIgorFileType);
    type->addItems({QStringLiteral("Igor binary waves in a folder"), QStringLiteral("a packed experiment per record"),
                    QStringLiteral("one packed experiment")});
    column->addWidget(type);
    const int stored = adIgorRecordsFileTypeFromPrefs();
    type->setCurrentIndex(stored >= 0 && stored <= 2 ? stored : 0);
    const QString path =
        recordsRunPanel(window, QStringLiteral("export as Igor binary file(s)"), QString(), root.get());
    if (path.isEmpty())
        return kErrCancel;
    const int fileType = type->currentIndex();
    Pref(QStringLiteral("ViewAdExportAsIgorBinary_fileType")).setValue(fileType);
    return exportAdRecordsToIgor(records, fileT(QUrl::fromLocalFile(path)), fileType);
}

statusT adRecordsExportAbfPanel(AdDialog& window, const std::vector<AdConv*>& records)
{
    using namespace adRecordsAccessory;
    if (records.empty())
        return 0;
    adAbfPrepareChannelSwitches(records);
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("ViewExportABF"));
    auto* grid = new QGridLayout(root.get());
    auto* concat = tagged(new QCheckBox(QStringLiteral("all records in one sweep")), kAbfConcat);
    concat->setChecked(Pref(QStringLiteral("exportABFconcat")).intValue(0) != 0);
    grid->addWidget(concat, 0, 0, 1, 4);
    QCheckBox* boxes[8] = {};
    bool anyTicked = false;
    for (int k = 0; k < 8; ++k) {
        auto* box = tagged(new QCheckBox(QString::asprintf("ch%d", k + 1)), kAbfChannel1 + k);
        const bool offered = Pref(QString::asprintf("exportABFchan%dEnabled", k + 1)).getBool(false);
        box->setEnabled(offered);
        box->setChecked(offered && Pref(QString::asprintf("exportABFchan%d", k + 1)).getBool(true));
        anyTicked = anyTicked || box->isChecked();
        grid->addWidget(box, 1 + k / 4, k % 4);
        boxes[k] = box;
    }
    // The panel as offered always exports something: with none of the remembered channels among
    // the records' own, every channel they have is ticked.
    if (!anyTicked)
        for (QCheckBox* box : boxes)
            box->setChecked(box->isEnabled());
    const QString path =
        recordsRunPanel(window, QStringLiteral("export as Axograph format file(s)"), QStringLiteral("abf"), root.get());
    if (path.isEmpty())
        return kErrCancel;
    AdAbfRecordsOptions o;
    o.concatenate = concat->isChecked();
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        o.channels[k] = boxes[k]->isEnabled() && boxes[k]->isChecked();
        any = any || o.channels[k];
    }
    if (!any)
        return errorMessage("Choose at least one channel: the ABF file \"%@\" was not written.",
                            QFileInfo(path).fileName());
    Pref(QStringLiteral("exportABFconcat")).setValue(o.concatenate ? 1 : 0);
    // A channel that is not offered could not be switched: its remembered choice stays for the
    // next records that all have it.
    for (int k = 0; k < 8; ++k)
        if (boxes[k]->isEnabled())
            Pref(QString::asprintf("exportABFchan%d", k + 1)).setValue(o.channels[k]);
    return exportAdRecordsAsAbf(records, path, o);
}
