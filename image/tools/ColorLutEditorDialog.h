#pragma once
// The colour-table editor's window ("EditCLUT"): the three lists as tables (number and name; the
// user's and the stored table have a context menu that removes the clicked row), the edited
// table's name, number, formulas and whether it is computed from them, the list that holds its
// number, the registering buttons and the colour boxes (the three components as curves, the
// colours, and each component alone).

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>

class dialogT;
class ImageBase;

// Control tags of the editor's window.
namespace editClut {
constexpr int64_t kName = 5, kIndex = 6, kFormulaR = 7, kFormulaG = 8, kFormulaB = 9, kByFormula = 10, kCategory = 11;
constexpr int64_t kUpdateOriginal = 12, kPutToUser = 13, kPutToFile = 14;
// The "Remove" item of the user's and the stored table's context menu.
constexpr int64_t kRemoveLut = 15;
constexpr int64_t kListApp = 21, kListUser = 22, kListFile = 23;
} // namespace editClut

// Runs the editor on the image's tables, each pass of its loop run by `pass`; `confirm` asks
// the user a question (0 go on, 257 cancel). 0 after OK (lists stored), 257 after Cancel, 256
// when the window cannot be made.
statusT colorLutEditorWith(ImageBase* image, const std::function<int64_t(dialogT& dialog)>& pass,
                           const std::function<statusT(const QString& question)>& confirm);
