#include "image/tools/ColorLutEditor.h"

#include "image/core/ImageBase.h"
#include "core/pref.h"

#include <algorithm>

namespace {

ColorLutList lutEditorSorted(ColorLutList list)
{
    list.removeAll(ColorLutRef());
    std::stable_sort(list.begin(), list.end(),
                     [](const ColorLutRef& a, const ColorLutRef& b) { return a->index < b->index; });
    return list;
}

int lutEditorFind(const ColorLutList& list, int16_t index)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->index == index)
            return i;
    return -1;
}

} // namespace

ColorLutEditor::ColorLutEditor(ImageBase* image) : image_(image)
{
    ColorLutRef inUse = image ? ColorLut::lutOfIndex(int16_t(image->curDispRecord->lutID), image) : ColorLutRef();
    if (!inUse)
        inUse = ColorLut::defaultLut();
    lutsApp = lutEditorSorted(ColorLut::lutsAppProper());
    lutsUser = lutEditorSorted(ColorLut::lutsUserPref());
    if (image)
        lutsFile = lutEditorSorted(image->ownLuts);
    setupWithLut(inUse ? *inUse : ColorLut(QStringLiteral("grey"), 8000));
}

void ColorLutEditor::setupWithLut(const ColorLut& lut)
{
    clut = std::make_shared<ColorLut>(lut);
    updateInfo();
    dirty = false;
}

void ColorLutEditor::selectLut(const ColorLutRef& lut)
{
    if (lut && clut && lut->index != clut->index)
        setupWithLut(*lut);
}

void ColorLutEditor::formulaChanged()
{
    clut->byFormula = true;
    clut->resetRgbs();
    dirty = true;
    updateInfo();
}

void ColorLutEditor::byFormulaChanged(bool on)
{
    if (on) {
        clut->byFormula = true;
        clut->resetRgbs();
    } else {
        // The entries computed from the formulas so far become the table's own; without them
        // a formula table that had not drawn yet would be left with none.
        clut->rgbs();
        clut->byFormula = false;
    }
    paramChanged();
}

void ColorLutEditor::paramChanged()
{
    dirty = true;
    updateInfo();
}

void ColorLutEditor::updateInfo()
{
    const Category order[] = {kAppProper, kUserPref, kFileProper};
    const ColorLutList* lists[] = {&lutsApp, &lutsUser, &lutsFile};
    category = kNotRegistered;
    selectedRow = -1;
    for (int k = 0; k < 3 && category == kNotRegistered; ++k)
        if (const int row = lutEditorFind(*lists[k], clut->index); row >= 0) {
            category = order[k];
            selectedRow = row;
        }
    notRegistered = category == kNotRegistered;
}

QString ColorLutEditor::categoryText() const
{
    switch (category) {
    case kAppProper: return QStringLiteral("app proper");
    case kUserPref: return QStringLiteral("user pref");
    case kFileProper: return QStringLiteral("file proper");
    default: return QStringLiteral("not registered");
    }
}

void ColorLutEditor::updateOriginal()
{
    for (ColorLutList* list : {&lutsUser, &lutsFile}) {
        const int row = lutEditorFind(*list, clut->index);
        if (row >= 0) {
            (*list)[row] = std::make_shared<ColorLut>(*clut);
            dirty = false;
            return;
        }
    }
}

void ColorLutEditor::putToUserPref()
{
    lutsUser.append(std::make_shared<ColorLut>(*clut));
    dirty = false;
    updateInfo();
}

void ColorLutEditor::putToFileProper()
{
    lutsFile.append(std::make_shared<ColorLut>(*clut));
    dirty = false;
    updateInfo();
}

void ColorLutEditor::removeLut(bool fromFile, int row)
{
    ColorLutList& list = fromFile ? lutsFile : lutsUser;
    if (row >= 0 && row < list.size())
        list.removeAt(row);
    updateInfo();
}

void ColorLutEditor::menuWillOpen(int storedClickedRow, int userClickedRow)
{
    menuFromFile_ = storedClickedRow >= 0;
    menuRow_ = menuFromFile_ ? storedClickedRow : userClickedRow;
}

statusT ColorLutEditor::finish(bool ok, const std::function<statusT(const QString&)>& confirm)
{
    if (!ok)
        return 0;
    if (dirty && confirm && confirm(QStringLiteral("Changes are not stored. Finish this LUT editor anyway?")) == 257)
        return 257;
    QVariantList archived;
    for (const ColorLutRef& lut : lutsUser)
        if (lut)
            archived.append(lut->encodeWithCoder());
    Pref(QStringLiteral("ColotLut_UserPref")).setValue(archived);
    if (image_) {
        QList<std::shared_ptr<ColorLut>> own;
        for (const ColorLutRef& lut : lutsFile)
            own.append(std::make_shared<ColorLut>(*lut));
        image_->ownLuts = own;
    }
    return 0;
}
