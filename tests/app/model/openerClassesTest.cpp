// The document classes the opener constructs: what construction sets up and the format names
// they answer through the image's own operation.

#include "app/model/BioImageBiorad.h"
#include "image/formats/BioImageTiff.h"
#include "app/model/HighImageT.h"
#include "image/formats/OlympusFV3000file.h"
#include "image/formats/SeqImageArgus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct ClassCase {
    const char* name;
    std::function<SeqImageOnDisk*()> make;
    uint32_t formatCode;
    bool foreignFormat;       // marked as not the program's own data-file format
    const char* formatName;   // through BioImage::formatName
};

} // namespace

TEST(OpenerClasses, formatCodesAndNamesSetAtConstruction)
{
    const ClassCase cases[] = {
        {"BioImageTiff", [] { return new BioImageTiff; }, 2, true, ""},
        {"OlympusFluoviewTiff", [] { return new OlympusFluoviewTiff; }, 4, true, "Olympus Fluoview"},
        {"DovekImage", [] { return new DovekImage; }, 6, false, "Dovek Lab format (seq)"},
        {"BioImageTiffMultifile", [] { return new BioImageTiffMultifile; }, 10, true, ""},
        {"HighImageT<SeqImageOffline>", [] { return new HighImageT<SeqImageOffline>; }, 11, false, "QVRN format"},
        {"BioImagePrairieView", [] { return new BioImagePrairieView; }, 12, true, ""},
        {"OlympusFV1000file", [] { return new OlympusFV1000file; }, 13, true, "Olympus FV1000"},
        {"BioImageTiffMultiFrame", [] { return new BioImageTiffMultiFrame; }, 14, true, ""},
        {"SeqImageOfficeFormat", [] { return new SeqImageOfficeFormat; }, 15, true, ""},
        {"OlympusFV3000file", [] { return new OlympusFV3000file; }, 16, true, "Olympus FV3000"},
        {"SeqImageArgus", [] { return new SeqImageArgus; }, 0, true, "Argus format"},
        {"BioImageBiorad", [] { return new BioImageBiorad; }, 0, true, "BioRad format"},
        {"SeqImageOffline", [] { return new SeqImageOffline(1); }, 0, false, "QVRN format"},
    };
    for (const ClassCase& c : cases) {
        std::unique_ptr<SeqImageOnDisk> img(c.make());
        EXPECT_EQ(img->formatCode, c.formatCode) << c.name;
        EXPECT_EQ(img->isElopFormatFile_, !c.foreignFormat) << c.name;
        BioImage* asImage = img.get();
        EXPECT_EQ(asImage->formatName(), c.formatName) << c.name;
    }
}

TEST(OpenerClasses, externalFormatNamesOfTheirOwnTable)
{
    SeqImageArgus argus;
    OlympusFV1000file fv1000;
    BioImageExternalFormat* a = &argus;
    BioImageExternalFormat* f = &fv1000;
    EXPECT_EQ(a->externalFormatName(), "Argus format");
    EXPECT_EQ(f->externalFormatName(), "Olympus FV1000");
}
