#include "lib/QvNeuron/ns/src/gui/view/QvNeuronFilePanels.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nsoptions.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSaveDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceDraw.h"
#include "core/qvStatus.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QWidget* panelParentOf(GuiWindow window) { return qobject_cast<QWidget*>(guiObjectOf(window)); }

QString panelFilterOf(const QStringList& types)
{
    QStringList patterns;
    for (const QString& t : types)
        patterns << QStringLiteral("*.") + t;
    return patterns.join(QLatin1Char(' '));
}

QDialogButtonBox* swcOkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The folder and the name without extension of the record's image, for the image saves.
void tracerImageFolderAndName(const tagMainWindow& r, QString* folder, QString* name)
{
    const QFileInfo info(r.path);
    *folder = r.path.isEmpty() ? QString() : info.absolutePath();
    *name = info.completeBaseName();
}

void applyTracerSliceOptions()
{
    QvNeuronSliceOptions* s = qvNeuronSliceOptions();
    s->spineIds = nsOptionFlag(40101) == 1;
    s->seedAlwaysVisible = nsOptionFlag(40321) == 1;
    s->roiAlwaysVisible = nsOptionFlag(40322) == 1;
    s->projectionAxes = nsOptionFlag(40329) == 1;
    s->edgeOrderNumbers = nsOptionFlag(40351) == 1;
    s->edgeSectionNumbers = nsOptionFlag(40374) == 1;
    s->shollSpheres = nsOptionFlag(40369) == 1;
}

} // namespace

QvNeuronSwcDialog::QvNeuronSwcDialog(QWidget* parent, NsSwcHeader* header, bool sectioning)
    : QDialog(parent), header_(header)
{
    setObjectName(QStringLiteral("SWC_DIALOG"));
    setWindowTitle(QStringLiteral("SWC"));
    auto* form = new QFormLayout;
    for (const SwcDialogField& f : kSwcDialogFields) {
        auto* edit = new QLineEdit(QString::fromUtf8(header->fields[f.field]), this);
        edit->setObjectName(QString::number(f.tag));
        fields_[f.field] = edit;
        form->addRow(QString::fromLatin1(ns_swc_header_key(f.field)), edit);
    }
    sectioning_ = new QCheckBox(QStringLiteral("Write section numbers"), this);
    sectioning_->setObjectName(QString::number(kSwcDialogSectioningTag));
    sectioning_->setChecked(sectioning);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(sectioning_);
    layout->addWidget(swcOkCancel(this));
}

bool QvNeuronSwcDialog::sectioning() const { return sectioning_->isChecked(); }

void QvNeuronSwcDialog::accept()
{
    for (int i = 0; i < NS_SWC_HEADER_NUM_FIELDS; ++i)
        swcDialogSetField(header_, i, fields_[i]->text());
    QDialog::accept();
}

QvNeuronSetOrderDialog::QvNeuronSetOrderDialog(QWidget* parent, bool checkBox, const QString& order) : QDialog(parent)
{
    setObjectName(QStringLiteral("SET_ORDER"));
    setWindowTitle(QStringLiteral("Set Order"));
    box_ = new QCheckBox(QStringLiteral("Selected neurites"), this);
    box_->setObjectName(QStringLiteral("1117"));
    box_->setChecked(checkBox);
    order_ = new QLineEdit(order, this);
    order_->setObjectName(QStringLiteral("1102"));
    order_->setMaxLength(63);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box_);
    layout->addWidget(order_);
    layout->addWidget(swcOkCancel(this));
}

bool QvNeuronSetOrderDialog::checkBox() const { return box_->isChecked(); }
QString QvNeuronSetOrderDialog::orderText() const { return order_->text(); }

void qvNeuronInstallFilePanels()
{
    NsFilePanels panels;
    panels.savePanel = [](GuiWindow window, const QString& title, const QString&, const QStringList& types) {
        QFileDialog panel(panelParentOf(window), title, QString(), panelFilterOf(types));
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        // A name typed without an extension gets the first allowed one, as a save panel with
        // allowed types gives it: the commands choose the format by the extension and would
        // otherwise write nothing.
        panel.setDefaultSuffix(types.value(0));
        if (panel.exec() != QDialog::Accepted)
            return QString();
        return panel.selectedFiles().value(0);
    };
    panels.openPanel = [](GuiWindow window, const QString& title, const QStringList& types) {
        return QFileDialog::getOpenFileName(panelParentOf(window), title, QString(), panelFilterOf(types), nullptr,
                                            QFileDialog::DontUseNativeDialog);
    };
    panels.swcDialog = [](GuiWindow window, NsSwcHeader* header, bool* sectioning) {
        QvNeuronSwcDialog dialog(panelParentOf(window), header, *sectioning);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *sectioning = dialog.sectioning();
        return true;
    };
    nsSetFilePanels(std::move(panels));
    nsSetOrderDialog([](GuiWindow window, bool* box, QString* order) {
        QvNeuronSetOrderDialog dialog(panelParentOf(window), *box, *order);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *box = dialog.checkBox();
        *order = dialog.orderText();
        return true;
    });
    nsSetRecordWindow([](tagMainWindow&) -> GuiWindow {
        QvNeuronDisplayWindow* display = QvNeuronDisplayWindow::current();
        return display ? guiWindowOf(display->window()) : nullptr;
    });
    nsSetOptionsChangedHook(applyTracerSliceOptions);
    // The configuration file the display window reads is the commands' too.
    if (mainTracerState().configPath.isEmpty())
        mainTracerState().configPath = QvNeuronDisplayWindow::configPath();

    installModelFileCommands();
    applyTracerSliceOptions();
    auto imageSave = [](bool projections) {
        NsCommand c;
        c.owner = "files";
        c.run = [projections](const NsCommandContext& context) {
            tagMainWindow* r = context.record;
            if (!r || !r->workspace)
                return;
            QString folder, name;
            tracerImageFolderAndName(*r, &folder, &name);
            QWidget* parent = panelParentOf(nsRecordWindow(*r));
            const uint32_t error = projections ? tracerSaveProjections(parent, r->workspace, folder, name)
                                               : tracerSaveImage(parent, nsRecordWindow(*r), r->workspace, folder, name);
            // A file that was not written is told in an alert, not only in the Log.
            if (error != 0) {
                alertCritical(QString(), 0, "%s", guiErrorText(error));
                guiSetGlobalError(0);
            }
        };
        return c;
    };
    nsRegisterCommand(NsCommandScope::Display, 40129, imageSave(false));
    nsRegisterCommand(NsCommandScope::Display, 40209, imageSave(true));
}
