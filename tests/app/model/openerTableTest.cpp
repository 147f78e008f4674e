#include "app/model/openerTable.h"

#include <gtest/gtest.h>

using opener::code;
using R = OpenerRow;

TEST(OpenerTable, extensionsIgnoringCase)
{
    EXPECT_TRUE(equalsIgnoringCase("TIF", "tif"));
    EXPECT_TRUE(equalsIgnoringCase("Tif", "tif"));
    EXPECT_TRUE(equalsIgnoringCase("lsm", "LSM"));
    EXPECT_FALSE(equalsIgnoringCase("tiff", "tif"));
    EXPECT_FALSE(equalsIgnoringCase("tif2", "tif"));
    EXPECT_TRUE(equalsIgnoringCase("M00", "m00"));
    EXPECT_FALSE(equalsIgnoringCase("", "tif"));
    EXPECT_FALSE(equalsIgnoringCase("tif", ""));
    EXPECT_FALSE(equalsIgnoringCase(QString::fromUtf8("tıf"), "tif"));   // dotless i is no i
}

TEST(OpenerTable, everyRowByExtension)
{
    struct Case { const char* ext; R row; };
    const Case cases[] = {
        {"qvpref", R::Preference}, {"QVPREF", R::Preference}, {"layout", R::Layout}, {"dizirez", R::Layout},
        {"eeg", R::EEG}, {"edf", R::EEG}, {"m00", R::EEG}, {"events", R::EventEnsemble},
        {"dta", R::AdData}, {"DTA", R::AdData}, {"cimg", R::ConfiguredImage}, {"elc", R::DovekAd},
        {"pic", R::BioRadPic}, {"PIC", R::BioRadPic}, {"dtf", R::NativeImage}, {"dts", R::NativeImage},
        {"pcx", R::PcxTim}, {"tim", R::PcxTim},
        {"tif", R::TiffFamily}, {"TIF", R::TiffFamily}, {"Tif", R::TiffFamily}, {"tiff", R::TiffFamily},
        {"stk", R::TiffFamily}, {"gel", R::TiffFamily}, {"GEL", R::TiffFamily}, {"lsm", R::TiffFamily},
        {"img", R::Argus}, {"xml", R::Prairie}, {"oib", R::OlympusOib}, {"oif", R::OlympusOif},
        {"oir", R::OlympusOir}, {"qvcor", R::Correlation}, {"spike", R::SpikeTiming}, {"counter", R::EventCounter},
        {"pptx", R::Office}, {"xlsx", R::Office}, {"docx", R::Office}, {"txt", R::Text}, {"TXT", R::Text},
        {"mp4", R::Movie}, {"MOV", R::Movie},
        {"tif2", R::Unknown}, {"jpg", R::Unknown}, {"png", R::Unknown}, {"dat", R::Unknown}, {"", R::Unknown},
        {"qvprm", R::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openerDispatchRow(0, 0, c.ext, false), c.row) << c.ext;
}

TEST(OpenerTable, typesAndCreators)
{
    EXPECT_EQ(openerDispatchRow(code("qvPf"), 0, "", false), R::Preference);
    EXPECT_EQ(openerDispatchRow(code("qvLY"), 0, "", false), R::Layout);
    EXPECT_EQ(openerDispatchRow(code("qvAd"), 0, "xyz", false), R::AdData);
    EXPECT_EQ(openerDispatchRow(code("qvBI"), 0, "", false), R::NativeImage);
    EXPECT_EQ(openerDispatchRow(code("qv3p"), 0, "", false), R::NativeImage);
    EXPECT_EQ(openerDispatchRow(code("TIFF"), 0, "", false), R::TiffFamily);
    EXPECT_EQ(openerDispatchRow(code("TEXT"), 0, "", false), R::Text);
    // a native image whose name ends in tif: the native row comes first
    EXPECT_EQ(openerDispatchRow(code("qvBI"), 0, "tif", false), R::NativeImage);
    // ".dat" is A/D data only with the creator 'Puls'
    EXPECT_EQ(openerDispatchRow(0, code("Puls"), "dat", false), R::AdData);
    EXPECT_EQ(openerDispatchRow(0, code("Puls"), "DAT", false), R::AdData);
    EXPECT_EQ(openerDispatchRow(0, code("XCEL"), "dat", false), R::Unknown);
}

TEST(OpenerTable, askingForTheImageSkipsDocumentsThatAreNeverHandedBack)
{
    for (const char* ext : {"dta", "cimg", "layout", "qvpref", "dizirez"})
        EXPECT_EQ(openerDispatchRow(0, 0, ext, true), R::Unknown) << ext;
    EXPECT_EQ(openerDispatchRow(code("qvAd"), 0, "", true), R::Unknown);
    EXPECT_EQ(openerDispatchRow(code("qvPf"), 0, "", true), R::Unknown);
    EXPECT_EQ(openerDispatchRow(code("qvLY"), 0, "txt", true), R::Text);   // falls on to the next match
    EXPECT_EQ(openerDispatchRow(0, 0, "tif", true), R::TiffFamily);
    EXPECT_EQ(openerDispatchRow(0, 0, "eeg", true), R::EEG);
}

TEST(OpenerTable, parameterFilesAndHandBack)
{
    EXPECT_TRUE(openerIsParameterFile(0, "qvprm"));
    EXPECT_TRUE(openerIsParameterFile(0, "QVPRM"));
    EXPECT_TRUE(openerIsParameterFile(code("qvIp"), ""));
    EXPECT_TRUE(openerIsParameterFile(code("qv3p"), "dts"));
    EXPECT_FALSE(openerIsParameterFile(code("qvBI"), "dts"));
    EXPECT_TRUE(openerRowHandsBackImage(R::TiffFamily));
    EXPECT_TRUE(openerRowHandsBackImage(R::BioRadPic));
    EXPECT_FALSE(openerRowHandsBackImage(R::Movie));
    EXPECT_FALSE(openerRowHandsBackImage(R::Text));
    EXPECT_FALSE(openerRowHandsBackImage(R::OlympusOib));
}

TEST(OpenerTable, extensionOfAName)
{
    EXPECT_EQ(openerExtensionOfName("IMAGE.TIF"), "TIF");
    EXPECT_EQ(openerExtensionOfName("a.b.tif2"), "tif2");
    EXPECT_EQ(openerExtensionOfName("noext"), "");
    EXPECT_EQ(openerExtensionOfName("trailing."), "");
}

// ".bdf" recordings had no row and could not be opened; they go to the EEG viewer like ".edf".
TEST(OpenerTable, bdfOpensInTheEegViewer)
{
    EXPECT_EQ(openerDispatchRow(0, 0, "bdf", false), R::EEG);
    EXPECT_EQ(openerDispatchRow(0, 0, "BDF", false), R::EEG);
    EXPECT_EQ(openerDispatchRow(0, 0, "bdf", true), R::EEG);
}
