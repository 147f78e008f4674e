// A native image whose stored tracing names a spine type the current classification does not know
// (a table kept under another classifier): the image's QvNeuron › show reads the stored spines as
// File › Import Spines... reads a table, so the alert names the unknown type and its spine is
// invalid, while the spine of a known type keeps it. Read back, the type was dropped without a word.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "core/qvStatus.h"
#include "image/formats/NativeImageFile.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysTracerStoredSpineTypes {

namespace storedSpineTypesJourney {

void putText(heapT<unsigned char>& into, const QByteArray& text)
{
    into = heapT<unsigned char>(int64_t(text.size()), false);
    std::memcpy(into.data(), text.constData(), size_t(text.size()));
}

// The spine types of the open tracer window, sorted, joined by blanks ("-" without a window).
QString spineTypes()
{
    return onMain([] {
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
                if (QvNeuronDisplayWindow* c = t->displayController(); c && c->model()) {
                    std::vector<uint32_t> types;
                    for (auto s = ns_model_begin_spines(c->model()); s != ns_model_end_spines(c->model()); ++s)
                        types.push_back((*s)->type);
                    std::sort(types.begin(), types.end());
                    QStringList out;
                    for (uint32_t type : types)
                        out << QString::number(type);
                    return out.join(QLatin1Char(' '));
                }
        return QStringLiteral("-");
    });
}

} // namespace storedSpineTypesJourney

JOURNEY(tracer_stored_spines_of_an_unknown_type_are_told_when_shown)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/typed.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        // A z stack of 4 slices, 32 x 32, with a bright bar along y = 16 in each slice.
        const auto fill = [](SeqImageOnDisk* image) -> statusT {
            auto* v = reinterpret_cast<uint8_t*>(image->data.data());
            for (int64_t z = 0; z < 4; ++z)
                for (int y = 15; y < 18; ++y)
                    for (int x = 4; x < 28; ++x)
                        v[(z * 32 + y) * 32 + x] = 200;
            return 0;
        };
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 32, 32, 1, 1, 4, fill, nullptr, 0))
            return s;
        seq.setDataID("stk0000002", false);
        // The tracing of frame 1, channel 1 as an earlier session kept it: a dendrite along the
        // bar and two spines, one of a class of that session's classifier.
        SeqImageQvNeuron::QvNeuronT* r = seq.tracerRecords.addNew();
        if (!r)
            return statusT(kErrNoMemory);
        storedSpineTypesJourney::putText(r->modelText, "1 1 4 16 2 1 -1\n2 3 16 16 2 1 1\n3 3 27 16 2 1 2\n");
        storedSpineTypesJourney::putText(
            r->spineText, "              ID               X               Y               Z            TYPE   XYPLANE-ANGLE\n"
                          "               0       10.000000       19.000000        2.000000       flattened       90.000000\n"
                          "               1       20.000000       13.000000        2.000000            thin      -90.000000\n");
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    journeySteps::openAndBringToFront(path, QStringLiteral("typed.dts"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("Unknown spine types: flattened\n\nThe above types were not defined in the current "
                                 "classification scheme.\n\nSpines of these types were set to invalid. You may "
                                 "re-classify by selecting\nthe appropriate classifier from the Spine Classifier "
                                 "dialog box."),
          QStringLiteral("the unknown type told: ") + said);
    const QString tracer = QStringLiteral("typed.dts fr1 ch1 - QvNeuron");
    waitWindow(tracer);
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the tracer window loaded"), [] { return programIdle(); });
    // "invalid" is type 0 and "thin" type 2 of the built-in classification.
    const QString types = storedSpineTypesJourney::spineTypes();
    check(types == QStringLiteral("0 2"), QStringLiteral("the stored spines' types: ") + types);
    quit();
}

} // namespace qvj_journeysTracerStoredSpineTypes
