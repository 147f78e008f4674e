#include "platform/gui/FontNS.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

struct StandIn {
    const char* family;
    const char* const* standIns;   // null-terminated, first installed wins
};

const char* const kSans[] = {"Liberation Sans", "Arimo", "DejaVu Sans", nullptr};
const char* const kGeneva[] = {"DejaVu Sans", "Liberation Sans", nullptr};
const char* const kSerif[] = {"Liberation Serif", "Tinos", "DejaVu Serif", nullptr};
const char* const kCourier[] = {"Liberation Mono", "Cousine", "DejaVu Sans Mono", nullptr};
const char* const kMonaco[] = {"DejaVu Sans Mono", "Liberation Mono", nullptr};

// Helvetica and Arial share their metrics with Liberation Sans; Geneva and Lucida Grande, wider,
// come closest in DejaVu Sans.
const StandIn kStandIns[] = {
    {"Helvetica", kSans},      {"Helvetica Neue", kSans}, {"Arial", kSans},          {"Geneva", kGeneva},
    {"Lucida Grande", kGeneva}, {"Times", kSerif},         {"Times New Roman", kSerif}, {"Courier", kCourier},
    {"Courier New", kCourier}, {"Monaco", kMonaco},        {"Menlo", kMonaco},
};

bool installed(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

const StandIn* standInOf(const QString& family)
{
    for (const StandIn& s : kStandIns)
        if (family.compare(QLatin1String(s.family), Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

} // namespace

QString installedFontFamily(const QString& family)
{
    if (family.isEmpty())
        return {};
    if (installed(family))
        return family;
    if (const StandIn* s = standInOf(family))
        for (const char* const* f = s->standIns; *f; ++f)
            if (installed(QLatin1String(*f)))
                return QLatin1String(*f);
    return {};
}

void installFontSubstitutions()
{
    for (const StandIn& s : kStandIns) {
        const QString family = QLatin1String(s.family);
        if (installed(family))
            continue;
        QStringList list;
        for (const char* const* f = s.standIns; *f; ++f)
            if (installed(QLatin1String(*f)))
                list << QLatin1String(*f);
        if (!list.isEmpty())
            QFont::insertSubstitutions(family, list);
    }
}
