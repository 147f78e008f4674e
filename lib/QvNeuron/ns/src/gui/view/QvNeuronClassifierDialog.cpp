#include "lib/QvNeuron/ns/src/gui/view/QvNeuronClassifierDialog.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSampleEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* tagButton(QWidget* parent, int tag, const char* title)
{
    auto* b = new QPushButton(QString::fromUtf8(title), parent);
    b->setObjectName(QString::number(tag));
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---- the spine classifier dialog -------------------------------------------------------------

QvNeuronClassifierDialog::QvNeuronClassifierDialog(QWidget* parent, SpineClassifierContext context) : QDialog(parent)
{
    setObjectName(QStringLiteral("SPINE_CLASSIFIER"));
    setWindowTitle(QStringLiteral("Spine Classifier"));
    auto* top = new QVBoxLayout(this);

    auto* ratios = new QGroupBox(QStringLiteral("Ratios"), this);
    auto* ratioForm = new QFormLayout(ratios);
    const std::pair<int, const char*> fields[] = {{nsClassifierTag::NeckRatio, "Neck ratio:"},
                                                  {nsClassifierTag::ThinRatio, "Thin ratio:"},
                                                  {nsClassifierTag::MushroomSize, "Mushroom size (\u00b5m):"}};
    for (const auto& [tag, title] : fields) {
        auto* f = new QLineEdit(ratios);
        f->setObjectName(QString::number(tag));
        ratioForm->addRow(QString::fromUtf8(title), f);
        controls_[tag] = f;
    }
    auto* ratioButtons = new QHBoxLayout;
    for (const auto& [tag, title] : {std::pair{nsClassifierTag::Apply, "Apply"}, std::pair{nsClassifierTag::Defaults, "Defaults"}}) {
        QPushButton* b = tagButton(ratios, tag, title);
        ratioButtons->addWidget(b);
        controls_[tag] = b;
    }
    ratioForm->addRow(ratioButtons);
    top->addWidget(ratios);

    auto* use = new QCheckBox(QStringLiteral("Use a trained classifier"), this);
    use->setObjectName(QStringLiteral("1117"));
    controls_[nsClassifierTag::UseClassifier] = use;
    top->addWidget(use);

    auto* current = new QGroupBox(QStringLiteral("Classifier"), this);
    current->setObjectName(QStringLiteral("1131"));
    controls_[nsClassifierTag::Current] = current;
    auto* form = new QFormLayout(current);
    names_ = new QComboBox(current);
    names_->setObjectName(QStringLiteral("1139"));
    controls_[nsClassifierTag::Names] = names_;
    form->addRow(QStringLiteral("Classifiers:"), names_);
    auto* buttons = new QHBoxLayout;
    for (const auto& [tag, title] : {std::pair{nsClassifierTag::New, "New..."}, std::pair{nsClassifierTag::Edit, "Edit Samples..."},
                                     std::pair{nsClassifierTag::Delete, "Delete"}}) {
        QPushButton* b = tagButton(current, tag, title);
        buttons->addWidget(b);
        controls_[tag] = b;
    }
    form->addRow(buttons);
    const std::pair<int, int> labelled[] = {{nsClassifierTag::Label1, nsClassifierTag::Name},
                                            {nsClassifierTag::Label2, nsClassifierTag::Classes},
                                            {nsClassifierTag::Label3, nsClassifierTag::Samples}};
    const char* captions[] = {"Name:", "Classes:", "Samples:"};
    for (size_t i = 0; i < 3; ++i) {
        auto* caption = new QLabel(QString::fromUtf8(captions[i]), current);
        caption->setObjectName(QString::number(labelled[i].first));
        auto* value = new QLineEdit(current);
        value->setReadOnly(true);
        value->setObjectName(QString::number(labelled[i].second));
        form->addRow(caption, value);
        controls_[labelled[i].first] = caption;
        controls_[labelled[i].second] = value;
    }
    top->addWidget(current);

    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = tagButton(this, nsClassifierTag::Ok, "OK");
    QPushButton* cancel = tagButton(this, nsClassifierTag::Cancel, "Cancel");
    box->addButton(ok, QDialogButtonBox::AcceptRole);
    box->addButton(cancel, QDialogButtonBox::RejectRole);
    controls_[nsClassifierTag::Ok] = ok;
    controls_[nsClassifierTag::Cancel] = cancel;
    top->addWidget(box);

    for (const auto& [tag, widget] : controls_)
        if (auto* b = qobject_cast<QPushButton*>(widget))
            connect(b, &QPushButton::clicked, this, [this, t = tag] { hit(t); });
    connect(use, &QCheckBox::clicked, this, [this] { hit(nsClassifierTag::UseClassifier); });
    connect(names_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!filling_)
            hit(nsClassifierTag::Names, 1);
    });

    record_ = std::make_unique<SpineClassifierDialog>(std::move(context), *this);
}

QvNeuronClassifierDialog::~QvNeuronClassifierDialog() = default;

int QvNeuronClassifierDialog::run()
{
    filling_ = true;
    record_->open();
    filling_ = false;
    exec();
    record_->finish();
    return record_->returnValue();
}

void QvNeuronClassifierDialog::hit(int tag, int notify)
{
    record_->item(tag, notify);
    if (record_->quitFlag())
        done(record_->returnValue());
}

// The close box and Escape are the Cancel button.
void QvNeuronClassifierDialog::reject()
{
    if (!record_->quitFlag())
        record_->item(nsClassifierTag::Cancel);
    QDialog::done(record_->returnValue());
}

QWidget* QvNeuronClassifierDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it == controls_.end() ? nullptr : it->second;
}

void QvNeuronClassifierDialog::setText(int tag, const std::string& text)
{
    if (auto* f = qobject_cast<QLineEdit*>(control(tag)))
        f->setText(QString::fromStdString(text));
}

std::string QvNeuronClassifierDialog::text(int tag) const
{
    if (auto* f = qobject_cast<QLineEdit*>(control(tag)))
        return f->text().toStdString();
    return {};
}

void QvNeuronClassifierDialog::setEnabled(int tag, bool enabled)
{
    if (QWidget* w = control(tag))
        w->setEnabled(enabled);
}

void QvNeuronClassifierDialog::setChecked(int tag, bool on)
{
    if (auto* b = qobject_cast<QCheckBox*>(control(tag)))
        b->setChecked(on);
}

void QvNeuronClassifierDialog::addName(const std::string& name)
{
    const bool was = filling_;
    filling_ = true;
    const bool noneShown = names_->currentIndex() < 0;
    names_->addItem(QString::fromStdString(name));
    // Qt shows the first name put into an empty list as chosen; a list that showed no classifier
    // must still show none, or that name, loaded by nothing, could not be chosen to load it.
    if (noneShown)
        names_->setCurrentIndex(-1);
    filling_ = was;
}

void QvNeuronClassifierDialog::removeName(const std::string& name)
{
    const bool was = filling_;
    filling_ = true;
    const int at = names_->findText(QString::fromStdString(name));
    const bool shown = at >= 0 && at == names_->currentIndex();
    names_->removeItem(at);
    // The list shows no classifier once the one it showed is gone, as the fields do: Qt would
    // show a neighbour as chosen, which then could not be chosen to load it.
    if (shown)
        names_->setCurrentIndex(-1);
    filling_ = was;
}

bool QvNeuronClassifierDialog::hasName(const std::string& name) const
{
    return names_->findText(QString::fromStdString(name)) >= 0;
}

void QvNeuronClassifierDialog::selectName(const std::string& name)
{
    const bool was = filling_;
    filling_ = true;
    names_->setCurrentIndex(names_->findText(QString::fromStdString(name)));
    filling_ = was;
}

int QvNeuronClassifierDialog::selectedIndex() const { return names_->currentIndex(); }

int QvNeuronClassifierDialog::messageBox(const std::string& text, uint32_t type)
{
    return guiMessageBox(guiWindowOf(this), text.c_str(), "QvNeuron", type);
}

bool QvNeuronClassifierDialog::runNewClassifier(NewClassifierDialog& record)
{
    QvNeuronNewClassifierDialog d(this, record);
    d.exec();
    return record.returnValue == 1;
}

void QvNeuronClassifierDialog::runSampleEditor(NsSpinesClassifier* classifier) { ::runSampleEditor(this, classifier); }

// ---- the new-classifier dialog ---------------------------------------------------------------

QvNeuronNewClassifierDialog::QvNeuronNewClassifierDialog(QWidget* parent, NewClassifierDialog& record)
    : QDialog(parent), record_(record)
{
    setObjectName(QStringLiteral("NEW_SPINE_CLASSIFIER"));
    setWindowTitle(QStringLiteral("New Spine Classifier"));
    auto* form = new QFormLayout(this);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("1128"));
    classes_ = new QLineEdit(this);
    classes_->setObjectName(QStringLiteral("1127"));
    form->addRow(QStringLiteral("Name:"), name_);
    form->addRow(QStringLiteral("Class names (separated by \",\"):"), classes_);
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = tagButton(this, nsClassifierTag::Ok, "OK");
    QPushButton* cancel = tagButton(this, nsClassifierTag::Cancel, "Cancel");
    box->addButton(ok, QDialogButtonBox::AcceptRole);
    box->addButton(cancel, QDialogButtonBox::RejectRole);
    form->addRow(box);
    connect(ok, &QPushButton::clicked, this, [this] { hit(nsClassifierTag::Ok); });
    connect(cancel, &QPushButton::clicked, this, [this] { hit(nsClassifierTag::Cancel); });
}

QLineEdit* QvNeuronNewClassifierDialog::field(int tag) const
{
    return tag == nsClassifierTag::NewName ? name_ : tag == nsClassifierTag::NewClasses ? classes_ : nullptr;
}

void QvNeuronNewClassifierDialog::hit(int tag)
{
    if (record_.item(tag, name_->text().toStdString(), classes_->text().toStdString()))
        QDialog::done(record_.returnValue);
}

void QvNeuronNewClassifierDialog::reject() { hit(nsClassifierTag::Cancel); }

// ---- the command -----------------------------------------------------------------------------

void runSpineClassifierDialog(QWidget* owner, _WorkspaceResource* ws)
{
    if (!ws)
        return;
    SpineClassifierContext context;
    context.ws = ws;
    context.folder = QFile::encodeName(nsTracerPaths().classifiers).toStdString();
    context.storeSettings = [](const NsSettings* settings) {
        if (tagMainWindow* r = mainWindowRecord())
            mainSaveFileSettings(*r, settings);
    };
    context.refresh = [] {
        if (tagMainWindow* r = mainWindowRecord())
            mainRedrawAll(*r);
    };
    context.classify = [owner, ws] { workspaceRunClassifier(guiWindowOf(owner), ws); };
    {
        QvNeuronClassifierDialog dialog(owner, std::move(context));
        dialog.run();
    }
    if (tagMainWindow* r = mainWindowRecord())
        mainRedrawAll(*r);
}
