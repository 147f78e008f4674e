#include "image/tools/DialogBioImageCalc2images.h"

#include "platform/gui/WindowNS.h"
#include "image/tools/imageWindowObject.h"
#include "ui/windowT.h"

#include <QString>

namespace {

QString windowTitleOf(const BioImage* image)
{
    const windowT* w = image ? imageWindowObject(image) : nullptr;
    const WindowNS* win = w ? w->window() : nullptr;
    return win ? win->title() : QString();
}

// The platform's default string comparison: canonically equivalent texts (a precomposed
// letter and the same letter with a combining mark) are equal; otherwise the UTF-16 units
// decide, case counting.
int32_t compareTitles(const QString& a, const QString& b)
{
    const int c = a.normalized(QString::NormalizationForm_D)
                      .compare(b.normalized(QString::NormalizationForm_D), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

int32_t DialogBioImageCalc2images::compareByWindowTitle(const BioImage* a, const BioImage* b)
{
    return compareTitles(windowTitleOf(a), windowTitleOf(b));
}
