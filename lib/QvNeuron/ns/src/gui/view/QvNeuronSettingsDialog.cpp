#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSettingsDialog.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const char* const kPageNames[5] = {"volume", "defaults", "threshold", "neurites", "spines"};

enum class Kind { Text, Check, Radio, Combo, Button };
struct SettingsControlSpec {
    SettingsPage page;
    int tag;
    Kind kind;
    const char* label;
};

const SettingsControlSpec kSettingsControls[] = {
    {SettingsPage::Volume, 1011, Kind::Text, "Voxel size x (\u00b5m):"},
    {SettingsPage::Volume, 1012, Kind::Text, "Voxel size y (\u00b5m):"},
    {SettingsPage::Volume, 1013, Kind::Text, "Voxel size z (\u00b5m):"},
    {SettingsPage::Volume, 1158, Kind::Combo, "Labeling:"},
    {SettingsPage::Volume, 1159, Kind::Combo, "Residual smear:"},
    {SettingsPage::Defaults, 1091, Kind::Button, "Reset to Defaults"},
    {SettingsPage::Defaults, 1090, Kind::Button, "Save as Defaults"},
    {SettingsPage::Threshold, 1098, Kind::Radio, "Automatic threshold"},
    {SettingsPage::Threshold, 1101, Kind::Radio, "Fixed threshold"},
    {SettingsPage::Threshold, 1099, Kind::Text, "Fixed value (0-255):"},
    {SettingsPage::Threshold, 1100, Kind::Text, "Threshold reduction (%):"},
    {SettingsPage::Threshold, 1117, Kind::Check, "Random sampling"},
    {SettingsPage::Neurites, 1021, Kind::Text, "Attachment ratio:"},
    {SettingsPage::Neurites, 1022, Kind::Text, "Minimum length (\u00b5m):"},
    {SettingsPage::Neurites, 1023, Kind::Text, "Vertex radius scalar:"},
    {SettingsPage::Neurites, 1118, Kind::Check, "Realign junctions"},
    {SettingsPage::Neurites, 1084, Kind::Button, "Apply"},
    {SettingsPage::Spines, 1014, Kind::Text, "Maximum voxel distance (\u00b5m):"},
    {SettingsPage::Spines, 1015, Kind::Text, "Maximum layer spread:"},
    {SettingsPage::Spines, 1016, Kind::Text, "Elimination height (\u00b5m):"},
    {SettingsPage::Spines, 1110, Kind::Text, "Minimum attached voxels:"},
    {SettingsPage::Spines, 1111, Kind::Text, "Minimum detached voxels:"},
    {SettingsPage::Spines, 1112, Kind::Text, "Z spread divisor:"},
    {SettingsPage::Spines, 1117, Kind::Check, "Automatic z spread"},
};

// A radio button of a pair that the page switches: without Qt's exclusivity a click would switch
// an "on" button off and leave neither threshold chosen (the fixed one then read back as
// automatic), so the user's click only ever turns it on.
class PairRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override
    {
        if (!isChecked())
            setChecked(true);
    }
};

} // namespace

QvNeuronSettingsDialog::QvNeuronSettingsDialog(QWidget* parent, SettingsDialogContext context, NsSettings* working,
                                               NsSettings* applied)
    : QDialog(parent), record_(std::move(context), *this, working, applied)
{
    setObjectName(QStringLiteral("QvNeuronSettingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* top = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    top->addWidget(tabs_);
    QFormLayout* forms[5];
    for (int i = 0; i < 5; ++i) {
        auto* page = new QWidget(tabs_);
        page->setObjectName(QString::fromLatin1(kPageNames[i]));
        forms[i] = new QFormLayout(page);
        tabs_->addTab(page, QString::fromLatin1(kPageNames[i]));
    }
    for (const SettingsControlSpec& spec : kSettingsControls) {
        const int p = int(spec.page);
        QWidget* page = tabs_->widget(p);
        QWidget* w = nullptr;
        const QString label = QString::fromUtf8(spec.label);
        switch (spec.kind) {
        case Kind::Text:
            w = new QLineEdit(page);
            forms[p]->addRow(label, w);
            break;
        case Kind::Combo:
            w = new QComboBox(page);
            forms[p]->addRow(label, w);
            break;
        case Kind::Check: w = new QCheckBox(label, page); break;
        case Kind::Radio: {
            auto* radio = new PairRadioButton(label, page);
            // The page switches the pair itself.
            radio->setAutoExclusive(false);
            w = radio;
            break;
        }
        case Kind::Button: {
            auto* b = new QPushButton(label, page);
            b->setAutoDefault(false);
            w = b;
            break;
        }
        }
        if (spec.kind == Kind::Check || spec.kind == Kind::Radio || spec.kind == Kind::Button) {
            forms[p]->addRow(w);
            connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this,
                    [this, page = spec.page, tag = spec.tag] { record_.command(page, tag); });
        }
        w->setObjectName(QString::fromLatin1(kPageNames[p]) + '/' + QString::number(spec.tag));
        controls_[{p, spec.tag}] = w;
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(box, &QDialogButtonBox::accepted, this, [this] { done(1); });
    connect(box, &QDialogButtonBox::rejected, this, [this] { done(0); });
    top->addWidget(box);
}

int QvNeuronSettingsDialog::run()
{
    record_.open();
    const int result = exec() == 1 ? 1 : 0;
    record_.finish(result);
    return result;
}

QWidget* QvNeuronSettingsDialog::control(SettingsPage page, int tag) const
{
    const auto it = controls_.find({int(page), tag});
    return it == controls_.end() ? nullptr : it->second;
}

void QvNeuronSettingsDialog::setText(SettingsPage page, int tag, const std::string& text)
{
    if (auto* f = qobject_cast<QLineEdit*>(control(page, tag)))
        f->setText(QString::fromStdString(text));
}

std::string QvNeuronSettingsDialog::text(SettingsPage page, int tag) const
{
    auto* f = qobject_cast<QLineEdit*>(control(page, tag));
    return f ? f->text().toStdString() : std::string();
}

void QvNeuronSettingsDialog::setChecked(SettingsPage page, int tag, bool on)
{
    if (auto* b = qobject_cast<QAbstractButton*>(control(page, tag)))
        b->setChecked(on);
}

bool QvNeuronSettingsDialog::checked(SettingsPage page, int tag) const
{
    auto* b = qobject_cast<QAbstractButton*>(control(page, tag));
    return b && b->isChecked();
}

void QvNeuronSettingsDialog::setEnabled(SettingsPage page, int tag, bool on)
{
    if (QWidget* w = control(page, tag))
        w->setEnabled(on);
}

bool QvNeuronSettingsDialog::enabled(SettingsPage page, int tag) const
{
    QWidget* w = control(page, tag);
    return w && w->isEnabled();
}

void QvNeuronSettingsDialog::setItems(SettingsPage page, int tag, const std::vector<std::string>& items, int selected)
{
    auto* c = qobject_cast<QComboBox*>(control(page, tag));
    if (!c)
        return;
    c->clear();
    for (const std::string& item : items)
        c->addItem(QString::fromStdString(item));
    c->setCurrentIndex(selected);
}

int QvNeuronSettingsDialog::selectedIndex(SettingsPage page, int tag) const
{
    auto* c = qobject_cast<QComboBox*>(control(page, tag));
    return c ? c->currentIndex() : -1;
}

void runSettingsDialog(QWidget* owner, _WorkspaceResource* ws)
{
    if (!ws)
        return;
    SettingsCommandContext c;
    c.dialog.ws = ws;
    c.dialog.refilter = [ws](const NsSettings* s) { return workspaceBuildFilteredModelWithUpdate(ws, s); };
    c.dialog.redrawAll = [] {
        if (tagMainWindow* r = mainWindowRecord())
            mainRedrawAll(*r);
    };
    c.dialog.saveImageSettings = [](const NsSettings* s) -> NsError {
        tagMainWindow* r = mainWindowRecord();
        return r ? mainSaveFileSettings(*r, s) : NsError(0);
    };
    c.dialog.configPath = QFile::encodeName(mainTracerState().configPath).toStdString();
    c.dialog.alert = [owner](const std::string& text) {
        guiMessageBox(guiWindowOf(owner), text.c_str(), "QvNeuron", nsMb::Ok | nsMb::IconCritical);
    };
    c.runDialog = [owner](SettingsDialogContext& context, NsSettings* working, NsSettings* before) {
        QvNeuronSettingsDialog dialog(owner, context, working, before);
        return dialog.run();
    };
    // The 3-D grid step is chosen again from the new voxel sizes when the viewer draws next.
    c.resetGrid = [] { viewer3dRun().gridStep = -1.0f; };
    c.refilterAndStore = [ws](const NsSettings* s) { return workspaceBuildFilteredModel(ws, s, nullptr, true); };
    runSettingsCommand(c);
}
