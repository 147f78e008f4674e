#include "lib/QvNeuron/ns/src/gui/nssaves.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <QFile>

namespace {

// The save panel with one type; the path (at most 1,024 bytes, longer ones refused) or empty.
QByteArray askSavePath(tagMainWindow& record, const char* title, const char* type)
{
    const NsFilePanels& p = nsFilePanels();
    if (!p.savePanel)
        return {};
    const QString path =
        p.savePanel(nsRecordWindow(record), QString::fromUtf8(title), QString(), {QString::fromUtf8(type)});
    if (path.isEmpty() || nsRefuseLongPath(record, path))
        return {};
    return QFile::encodeName(path);
}

void tellFailure(tagMainWindow& record, const char* text)
{
    nsRecordMessage(record, QString::fromUtf8(text), nsMb::Ok | nsMb::IconCritical);
}

} // namespace

void cmdSaveLabeling(tagMainWindow& record)
{
    if (!record.workspace)
        return;
    const QByteArray path = askSavePath(record, "Save Labeling", "txt");
    if (path.isEmpty())
        return;
    if (ns_error_is_failure(workspaceWriteModelStatistics(record.workspace, path.constData())))
        tellFailure(record, "There was an error saving stats to file. Try again.");
}

void cmdSaveMeasurements(tagMainWindow& record)
{
    if (!record.workspace)
        return;
    const QByteArray path = askSavePath(record, "Save Measurements", "txt");
    if (path.isEmpty())
        return;
    if (ns_error_is_failure(ns_sampler_write_table(workspaceSampler(record.workspace), path.constData())))
        tellFailure(record, "An error occurred while saving the measurements to file. Please try again.");
}

void cmdSaveSpineClassifier(tagMainWindow& record)
{
    NsSpinesClassifier* classifier = ns_spines_classifier_current();
    if (!classifier)
        return;
    const QByteArray path = askSavePath(record, "Save Spine Classifier", "nssc");
    if (path.isEmpty())
        return;
    if (ns_error_is_failure(ns_spines_classifier_write(classifier, path.constData())))
        tellFailure(record, "An error occurred while saving the spine classifier to file. Please try again.");
}
