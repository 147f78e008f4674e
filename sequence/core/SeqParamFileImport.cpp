#include "sequence/core/SeqParamFileImport.h"

#include "sequence/core/SeqImageOnDisk.h"

#include "sequence/core/SeqImage.h"
#include "sequence/core/BioImageParam.h"
#include "core/byteOrder.h"
#include "core/pref.h"

#include <algorithm>

namespace {

constexpr uint32_t kPfImageParams = 1, kPfRoiUniform = 7, kPfRoiPerFrame = 8, kPfRoiColour = 9, kPfRoiShapes = 25;

int pfApplyVisit(SeqParam& p, const SeqParamApply& apply)
{
    Pref(ExternalPrefFile::enabledKey(p)).setValue(p.enabled);
    if (p.enabled)
        return apply && apply(p) == 0 ? 1 : 0;
    int n = 0;
    for (SeqParam& c : p.children)
        n += pfApplyVisit(c, apply);
    return n;
}

int pfFirst(const ExternalPrefFile& file, uint32_t tag)
{
    for (size_t i = 0; i < file.params.size(); ++i)
        if (file.params[i].tag == tag)
            return int(i);
    return -1;
}

} // namespace

std::function<statusT(SeqImage*, const ExternalPrefFile&, size_t)>& seqParamEntryApplier()
{
    static std::function<statusT(SeqImage*, const ExternalPrefFile&, size_t)> applier;
    return applier;
}

void seqParamPruneUntitled(ExternalPrefFile* file)
{
    if (!file)
        return;
    for (size_t i = file->params.size(); i-- > 0;)
        if (file->params[i].name.isEmpty())
            file->params.erase(file->params.begin() + std::ptrdiff_t(i));
}

int seqParamDisplayState(const SeqParam& p)
{
    if (p.enabled)
        return 1;
    for (const SeqParam& c : p.children)
        if (seqParamDisplayState(c) != 0)
            return -1;
    return 0;
}

bool seqParamBoxEnabled(const SeqParam& p)
{
    for (const SeqParam* a = p.parent; a; a = a->parent)
        if (a->enabled)
            return false;
    return true;
}

void seqParamSetChosen(SeqParam* p, bool on)
{
    if (p)
        p->enabled = on;
}

int seqParamApplyChosen(ExternalPrefFile* file, const SeqParamApply& apply)
{
    if (!file)
        return 0;
    int n = 0;
    for (SeqParam& p : file->params)
        n += pfApplyVisit(p, apply);
    return n;
}

int seqParamImportRois(const ExternalPrefFile& file, int64_t frameCount, const SeqParamFrameCount& fileFrames,
                       const SeqParamApply& apply)
{
    if (!apply)
        return 0;
    int applied = 0;
    const auto tryTop = [&](int index) {
        if (index < 0 || apply(file.params[size_t(index)]) != 0)
            return false;
        ++applied;
        return true;
    };
    bool shapes = false;
    const int params = pfFirst(file, kPfImageParams);
    const int perFrame = pfFirst(file, kPfRoiPerFrame);
    if (perFrame >= 0 && params >= 0) {
        const int64_t frames = fileFrames ? fileFrames(file.params[size_t(params)]) : -1;
        if (frames >= 0 && frames == frameCount)
            shapes = tryTop(perFrame);
    }
    if (!shapes)
        shapes = tryTop(pfFirst(file, kPfRoiShapes));
    if (!shapes)
        shapes = tryTop(pfFirst(file, kPfRoiUniform));
    bool colours = tryTop(pfFirst(file, kPfRoiColour));
    if ((!shapes || !colours) && params >= 0) {
        for (const SeqParam& c : file.params[size_t(params)].children) {
            const QString key = c.name.isEmpty() ? QString::number(uint16_t(c.id)) : c.name;
            const bool isShape = key == QLatin1String("ROIshape") || key == QLatin1String("ROIshapes");
            const bool isColour = key == QLatin1String("ROIcolor");
            if ((isShape && !shapes) || (isColour && !colours)) {
                if (apply(c) == 0) {
                    ++applied;
                    shapes = shapes || isShape;
                    colours = colours || isColour;
                }
            }
        }
    }
    return applied;
}

namespace {

statusT pfApplyToImage(SeqImage* seq, const SeqParam& entry)
{
    // The ROI shapes and colours kept inside the image parameter record (older files, and this
    // program's own while its ROIs are rectangles): the offered children of that entry name
    // them and carry no payload of their own.
    if (entry.tag == 0 && entry.parent && entry.parent->tag == kPfImageParams) {
        const bool shapes = entry.name == QLatin1String("ROIshape") || entry.name == QLatin1String("ROIshapes");
        const bool colours = entry.name == QLatin1String("ROIcolor");
        if (auto* disk = dynamic_cast<SeqImageOnDisk*>(seq); disk && (shapes || colours))
            return disk->applyRecordRois(entry.parent->payload(), entry.parent->littleEndian, shapes, colours);
    }
    // Every other block the file's image kept (its parameter record, comment, mask, lapse
    // interval, drift correction, ...) and the record's event marks are applied as the image
    // applies its own parameter file; the sequence's entries are among them.
    if (seqParamEntryApplier()) {
        ExternalPrefFile one;
        one.params.push_back(entry);
        return seqParamEntryApplier()(seq, one, 0);
    }
    const std::vector<uint8_t>& bytes = entry.payload();
    return seq->applyElement(entry.tag, bytes.data(), bytes.size(), entry.littleEndian);
}

void pfFinish(SeqImage* seq)
{
    seq->dataChanged();
    seq->saveBackHeaderNeeded = true;
}

} // namespace

int seqImportChosenParams(SeqImage* seq, ExternalPrefFile* file)
{
    if (!seq)
        return 0;
    const int n = seqParamApplyChosen(file, [seq](const SeqParam& e) { return pfApplyToImage(seq, e); });
    pfFinish(seq);
    return n;
}

int64_t seqParamRecordFrameCount(const SeqParam& imageParams)
{
    const std::vector<uint8_t>& record = imageParams.payload();
    if (record.size() < bip::kSize)
        return -1;
    std::vector<uint8_t> copy(record.begin(), record.begin() + std::ptrdiff_t(bip::kSize));
    const BioImageParamView r(copy.data(), BioImageParamView::littleEndianFor(imageParams.littleEndian == kHostLittle));
    // An image read from the record holds one frame at least.
    return std::max<int64_t>(1, r.s32(bip::frameN));
}

int seqImportRoisFromParamFile(SeqImage* seq, const ExternalPrefFile& file)
{
    if (!seq)
        return 0;
    SeqFrameGeometry g;
    const int64_t frames = seq->frameGeometry(&g) ? g.frameCount : -1;
    // A file read without naming its entries has not offered the ROI parts of its image
    // parameter entry yet.
    ExternalPrefFile named = file;
    for (SeqParam& p : named.params)
        if (p.tag == kPfImageParams) {
            if (p.children.empty())
                seq->externalParamList(&named, p.littleEndian);
            break;
        }
    const int n = seqParamImportRois(named, frames, seqParamRecordFrameCount,
                                     [seq](const SeqParam& e) { return pfApplyToImage(seq, e); });
    seq->dataChanged();
    return n;
}
