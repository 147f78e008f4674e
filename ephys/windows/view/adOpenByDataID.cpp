#include "ephys/windows/view/adOpenByDataID.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "platform/gui/WindowNS.h"
#include "ui/windowList.h"

#include <algorithm>
#include <memory>

namespace {

// Letter case of a-z ignored, as data IDs are compared.
bool adSameIDLetters(QChar a, QChar b)
{
    auto lower = [](QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c; };
    return lower(a) == lower(b);
}

bool adSameID(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!adSameIDLetters(a[i], b[i]))
            return false;
    return true;
}

// The same experiment: the first length(id) - 4 characters agree; the comparison ends as a
// match where either text ends first.
bool adSameExperiment(const QString& id, const QString& other)
{
    const qsizetype n = std::max<qsizetype>(0, id.size() - 4);
    for (qsizetype i = 0; i < n && i < other.size(); ++i)
        if (!adSameIDLetters(id[i], other[i]))
            return false;
    return true;
}

} // namespace

bool moveAdWindowToDataID(AdDialog* window, const QString& id)
{
    if (!window || id.isEmpty())
        return false;
    // The search walks a record of its own: the window's header stays what it shows until the
    // record is found.
    AdDialog scratch;
    scratch.setFile(window->datafile);
    scratch.fpos = window->fpos;
    if (scratch.seekDataID(id.toUtf8().constData(), false) != 0)
        return false;
    window->saveBackHeader(false);
    window->fpos = scratch.fpos;
    window->header_overwritable = false;
    return true;
}

AdDialogOffline* openAdDataFile(const QString& id, bool openNew)
{
    if (id.isEmpty())
        return nullptr;
    const QByteArray idBytes = id.toUtf8();
    const listT<windowT*> windows = allWindowTs();
    for (int64_t k = 0; k < windows.count(); ++k) {
        auto* w = dynamic_cast<AdDialogOffline*>(*windows.elementAt(k));
        if (!w || !w->isOpen() || !adSameExperiment(id, w->dataIDString()))
            continue;
        if (adSameID(id, w->dataIDString()))
            return w;
        // Another record of the same experiment: look for it in the window's file.
        if (!moveAdWindowToDataID(w, id))
            continue;
        return w->readSweep(1, 0, 0) == 0 ? w : nullptr;
    }
    if (!openNew)
        return nullptr;
    for (int64_t k = 0; k < windows.count(); ++k) {
        auto* meta = dynamic_cast<AdMeta*>(*windows.elementAt(k));
        AdMultiT* overlay = meta && meta->isOpen() ? meta->tree.data() : nullptr;
        AdMeanT* group = overlay ? overlay->data() : nullptr;
        AdDialog* known = group ? group->first() : nullptr;
        if (!known)
            continue;
        auto w = std::make_unique<AdDialogOffline>();
        w->setFile(known->datafile);
        w->fpos = known->fpos;
        w->header_overwritable = false;
        if (!adSameID(id, known->dataIDString())) {
            if (w->seekDataID(idBytes.constData(), false) != 0)
                continue;
        }
        if (w->readSweep(1, 0, 0) != 0)
            continue;
        if (w->isEmpty() || !w->databuf_valid)
            return nullptr;
        if (WindowNS* win = w->window())
            win->setRepresentedURL(w->datafile.url);
        return w.release();   // the window layer owns it: closing it deletes it
    }
    return nullptr;
}
