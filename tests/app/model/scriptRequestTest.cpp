// Scripts' requests read before any window is reached: which element a path names, and the
// answers that need no window.
#include "app/model/scriptRequest.h"

#include <gtest/gtest.h>

#include <QVariantMap>

namespace {

TEST(ScriptRequest, PathsNameTheirListAndElement)
{
    const struct {
        const char* path;
        const char* method;
        int64_t list;
        int64_t index;
        const char* plot;      // null: none
        const char* error;     // null: none; else the start of the message
    } cases[] = {
        {"/", "images", 0, -1, nullptr, nullptr},
        {"/", "print", 0, -1, nullptr, nullptr},
        {"/", "quit", 0, -1, nullptr, "quit"},
        {"/images/2", "frame", kScriptImages, 2, nullptr, nullptr},
        {"/ads/0", "dataID", kScriptAds, 0, nullptr, nullptr},
        {"/documents/7", "name", kScriptDocuments, 7, nullptr, nullptr},
        {"/images/1/plots/plot_raw1", "name", kScriptImages, 1, "plot_raw1", nullptr},
        {"/ads/1/plots/p", "name", kScriptAds, -1, "p", "-1728 No such A/D window."},
        {"/images/x", "frame", kScriptImages, -1, nullptr, "-1728 No such image."},
        {"/images/-3", "frame", kScriptImages, -1, nullptr, "-1728 No such image."},
        {"/images", "frame", kScriptImages, -1, nullptr, "-1728 No such image."},
        {"/documents/99999999999999999999", "name", kScriptDocuments, -1, nullptr, "-1728 No such document."},
        {"/images/0/frames/1/more", "name", kScriptImages, -1, nullptr, "-1728 No such image."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.method);
        const ScriptRequest r = readScriptRequest(QString::fromLatin1(c.path), QString::fromLatin1(c.method), {});
        EXPECT_EQ(r.list, c.list);
        EXPECT_EQ(r.index, c.index);
        EXPECT_EQ(r.plot, c.plot ? QString::fromLatin1(c.plot) : QString());
        EXPECT_EQ(r.isError(), c.error != nullptr);
        if (c.error) {
            EXPECT_TRUE(r.errorText.startsWith(QString::fromLatin1(c.error))) << r.errorText.toStdString();
        }
    }
}

TEST(ScriptRequest, AnExportTakesATypeAnAbsoluteFileAndItsOptions)
{
    QVariantMap options{{"tiffFormat", "gray 32 float"}, {"separatedSegment", true}, {"speed", -2.0}};
    ScriptRequest r = readScriptRequest("/images/0", "export", {"tiff", "/data/out.tiff", options});
    ASSERT_FALSE(r.isError()) << r.errorText.toStdString();
    EXPECT_EQ(r.list, kScriptImages);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.exportType, "tiff");
    EXPECT_EQ(r.exportFile, "/data/out.tiff");
    EXPECT_EQ(r.tiffFormat, 6);
    EXPECT_TRUE(r.separatedSegment);
    EXPECT_FALSE(r.combinedSegments);
    EXPECT_EQ(r.speed, 1.0f);   // a speed of none or below 0 plays as recorded

    r = readScriptRequest("/images/0", "export", {"tiff", "out.tiff"});
    EXPECT_EQ(r.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(r.errorText, "The file must be an absolute path.");
    // Options that are not a dictionary, or a missing file, are the wrong arguments.
    r = readScriptRequest("/images/0", "export", {"tiff", "/a.tiff", "gray 8"});
    EXPECT_EQ(r.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    r = readScriptRequest("/images/0", "export", {"tiff"});
    EXPECT_EQ(r.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    // An export names a window of its own list, never a plot.
    r = readScriptRequest("/images/0/plots/p", "export", {"pdf", ""});
    EXPECT_EQ(r.errorText, "-1728 No such image.");
    r = readScriptRequest("/", "export", {"pdf", ""});
    EXPECT_EQ(r.errorText, "-1728 No such document.");
}

TEST(ScriptRequest, ExportBasesAndPathElements)
{
    EXPECT_EQ(scriptExportBase("/data/run/../out.v2.tiff", "/x/cells.dts", "/home/u/Desktop"), "/data/out.v2");
    EXPECT_EQ(scriptExportBase("", "/x/cells.dts", "/home/u/Desktop"), "/x/cells");
    EXPECT_EQ(scriptExportBase("", "", "/home/u/Desktop"), "/home/u/Desktop/qvrn output");
    // A plot's beside its image's data file, named after the plot; a file given wins.
    EXPECT_EQ(scriptExportBase("", "/x/cells.dts", "/home/u/Desktop", "plot raw1"), "/x/cells.plot raw1");
    EXPECT_EQ(scriptExportBase("/y/p.pdf", "/x/cells.dts", "/home/u/Desktop", "plot raw1"), "/y/p");
    EXPECT_EQ(scriptPathElementOf("plot raw1"), "plot_raw1");
    EXPECT_EQ(scriptPathElementOf(QString::fromUtf8("ΔF/F")), "_F_F");
    EXPECT_EQ(scriptPathElementOf(""), "_");
}

} // namespace

// A script's TIFF with no "tiffFormat": three channels in the RGB display are an RGB picture of
// the stored width, anything else keeps every channel as stored (it once chose RGB for a
// display the writer could not draw and answered 256).
TEST(ScriptRequest, TheTiffFormThatNoOptionNames)
{
    const struct {
        int pixelType, channels, dispMode, type;
    } cases[] = {{1, 3, 8, 4}, {7, 3, 8, 4}, {2, 3, 8, 5}, {3, 3, 8, 5}, {4, 3, 8, 5}, {6, 3, 8, 0},
                 {2, 3, 0, 0}, {2, 2, 8, 0}, {2, 4, 8, 0}, {2, 1, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(scriptTiffType(c.pixelType, c.channels, c.dispMode), c.type)
            << c.pixelType << " " << c.channels << " " << c.dispMode;
    EXPECT_EQ(scriptTiffFormatName(4), QStringLiteral("color 8"));
    EXPECT_EQ(scriptTiffFormatName(6), QStringLiteral("gray 32 float"));
    EXPECT_TRUE(scriptTiffFormatName(0).isEmpty());
    EXPECT_TRUE(scriptTiffFormatName(7).isEmpty());
}
