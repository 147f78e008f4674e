// The workspace's image files: volumes, series and projections written and read back by tifffile;
// series of 2-D files and 3-D TIFF and LSM files read into the volume (tifffile writes the
// fixtures); the read job; a sequence frame through its source interface.
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"

#include "lib/QvNeuron/ns/src/gui/nsseriesnames.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

namespace {

class WorkspaceFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ASSERT_TRUE(dir_.isValid());
        ws_ = workspaceCreate(nullptr);
        ASSERT_NE(ws_, nullptr);
        guiSetGlobalError(0);
    }
    void TearDown() override
    {
        workspaceStopProjections();
        workspaceFree(ws_);
    }
    std::string path(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }
    // A 16-bit volume whose voxel (x, y, z) is 1000 z + 10 y + x, everything projected.
    void makeVolume16(uint64_t w, uint64_t h, uint64_t l)
    {
        NsImage* v = workspaceVolume(ws_);
        ASSERT_EQ(ns_image_allocate(v, NS_PIXEL_LUM_U16, w, h, l, 1), 0u);
        auto* p = static_cast<uint16_t*>(ns_image_pixels(v));
        for (uint64_t z = 0; z < l; ++z)
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x)
                    p[(z * h + y) * w + x] = uint16_t(1000 * z + 10 * y + x);
        *workspaceRoi(ws_) = {{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(l - 1), 0}};
        *workspaceProjectedRoi(ws_) = *workspaceRoi(ws_);
        ASSERT_EQ(workspaceAllocateProjections(ws_), 0u);
    }
    // Runs tifffile on the folder; the script's output.
    std::string python(const std::string& script)
    {
        const QString out = pypeer::run(QString::fromStdString("import sys, numpy as np, tifffile\nd = sys.argv[1]\n" + script),
                                        {dir_.path()});
        EXPECT_FALSE(out.startsWith("ERROR")) << out.toStdString();
        return out.trimmed().toStdString();
    }
    QTemporaryDir dir_;
    _WorkspaceResource* ws_ = nullptr;
};

TEST(WorkspaceFileTypes, ExtensionsIgnoreCase)
{
    struct Case {
        const char* path;
        int type;
    };
    const Case cases[] = {{"/a/cell.tif", 1}, {"cell.TIF", 1}, {"cell.Tiff", 1}, {"x.raw", 2}, {"x.LSM", 3},
                          {"x.jpg", 0},       {"noext", 0},     {"dir.tif/file", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(guiFileTypeFromExtension(c.path), c.type) << c.path;
    GuiImageRead info;
    guiImageReadInit(&info);
    EXPECT_EQ(guiReadImageFile(nullptr, &info, nullptr, 0, "picture.jpeg", nullptr, nullptr), 6u);
    EXPECT_EQ(guiGlobalError(), 6u);
    EXPECT_STREQ(guiErrorText(6), "A file was a format not currently supported");
    const int tiff[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t app[] = {2, 3, 4, 7, 5, 5, 10, 1, 9, 0, 15, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(guiTiffErrorToAppError(tiff[i]), app[i]);
}

TEST_F(WorkspaceFilesTest, VolumeAsOneTiffReadsBackInTifffile)
{
    makeVolume16(7, 5, 4);
    *workspaceProjectedRoi(ws_) = {{1, 1, 1, 0}, {5, 3, 2, 0}};
    ASSERT_EQ(workspaceSaveVolume(ws_, nullptr, path("vol").c_str(), ".tif", 1, 0, 16), 0u);
    EXPECT_EQ(python("a = tifffile.imread(d + '/vol.tif')\nprint(a.shape, a.dtype, a[0,0,0], a[1,2,4])"),
              "(2, 3, 5) uint16 1011 2035");
    // 8 bits: the high byte of each value.
    ASSERT_EQ(workspaceSaveVolume(ws_, nullptr, path("vol8").c_str(), ".tif", 1, 0, 8), 0u);
    EXPECT_EQ(python("a = tifffile.imread(d + '/vol8.tif')\nprint(a.dtype, a[1,2,4])"), "uint8 7");
}

TEST_F(WorkspaceFilesTest, BitDepthsAreConvertedWhileWriting)
{
    struct Case {
        uint32_t volumeType;
        uint16_t value;
        uint32_t bits;
        const char* extension;
        const char* read;   // dtype and value tifffile (or numpy for raw files) reads
    };
    // 12-bit TIFF pages keep two bytes a sample under a BitsPerSample of 12, which tifffile takes
    // for packed samples: the 12-bit case is checked in a raw file.
    const Case cases[] = {
        {NS_PIXEL_LUM_U16, 40000, 8, ".tif", "uint8 156"},    {NS_PIXEL_LUM_U16, 40000, 12, ".raw", "uint16 2500"},
        {NS_PIXEL_LUM_U8, 200, 16, ".tif", "uint16 51200"},   {NS_PIXEL_LUM_U12, 4000, 16, ".tif", "uint16 64000"},
        {NS_PIXEL_LUM_U16, 40000, 16, ".tif", "uint16 40000"}, {NS_PIXEL_LUM_U16, 40000, 10, ".tif", "uint16 40000"},
    };
    int n = 0;
    for (const Case& c : cases) {
        NsImage* v = workspaceVolume(ws_);
        ASSERT_EQ(ns_image_allocate(v, c.volumeType, 3, 2, 1, 1), 0u);
        for (uint64_t i = 0; i < 6; ++i) {
            if (c.volumeType == NS_PIXEL_LUM_U8)
                static_cast<uint8_t*>(ns_image_pixels(v))[i] = uint8_t(c.value);
            else
                static_cast<uint16_t*>(ns_image_pixels(v))[i] = c.value;
        }
        *workspaceProjectedRoi(ws_) = {{0, 0, 0, 0}, {2, 1, 0, 0}};
        const std::string name = "depth" + std::to_string(n++);
        ASSERT_EQ(workspaceSaveVolume(ws_, nullptr, path(name.c_str()).c_str(), c.extension, 0, 0, c.bits), 0u);
        const std::string reader = std::strcmp(c.extension, ".raw") == 0
                                       ? "a = np.fromfile(d + '/" + name + ".raw', dtype='<u2').reshape(2, 3)"
                                       : "a = tifffile.imread(d + '/" + name + ".tif')";
        EXPECT_EQ(python(reader + "\nprint(a.dtype, a[1, 2])"), c.read) << name;
    }
}

TEST_F(WorkspaceFilesTest, VolumeAsSeriesWithLeadingZeros)
{
    makeVolume16(4, 3, 10);
    ASSERT_EQ(workspaceSaveVolume(ws_, nullptr, path("img").c_str(), ".tif", 1, 1, 16), 0u);
    EXPECT_EQ(python("import os\nn = sorted(f for f in os.listdir(d) if f.startswith('img'))\n"
                     "a = tifffile.imread(d + '/img010.tif')\nprint(len(n), n[0], n[-1], a.shape, a[2,3])"),
              "10 img001.tif img010.tif (3, 4) 9023");
    ASSERT_EQ(workspaceSaveVolume(ws_, nullptr, path("raw").c_str(), ".raw", 0, 1, 16), 0u);
    EXPECT_EQ(python("a = np.fromfile(d + '/raw10.raw', dtype='<u2')\nprint(a.size, a[-1])"), "12 9023");
    // Another extension writes nothing.
    EXPECT_EQ(workspaceSaveVolume(ws_, nullptr, path("other").c_str(), ".png", 1, 1, 16), 0u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("other001.png"))));
}

TEST_F(WorkspaceFilesTest, ProjectionsReadBackInTifffile)
{
    makeVolume16(9, 6, 5);
    workspaceStartProjections(ws_);
    workspaceWaitProjections();
    ASSERT_EQ(workspaceSaveProjections(ws_, path("p").c_str(), ".tif", 0), 0u);
    // The 8-bit projections: the maximum along each axis, high byte.
    EXPECT_EQ(python("r = []\nfor s in ('xy', 'zy', 'xz'):\n    a = tifffile.imread(d + '/p_' + s + '.tif')\n"
                     "    r.append('%s%s' % (a.shape, a.max()))\nprint(' '.join(r))"),
              "(6, 9)15 (6, 5)15 (5, 9)15");
    ASSERT_EQ(workspaceSaveProjections(ws_, path("only").c_str(), ".tif", 1), 0u);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path("only.tif"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("only_zy.tif"))));
    ASSERT_EQ(workspaceSaveProjections(ws_, path("r").c_str(), ".raw", 1), 0u);
    EXPECT_EQ(python("import os\nprint(os.path.getsize(d + '/r_xy.raw'), os.path.getsize(d + '/r_xz.raw'))"), "54 45");
}

// A projection that could not be written used to be passed over as if saved.
TEST_F(WorkspaceFilesTest, FailedProjectionWriteIsReported)
{
    makeVolume16(4, 4, 2);
    workspaceStartProjections(ws_);
    workspaceWaitProjections();
    EXPECT_EQ(workspaceSaveProjections(ws_, path("missing/folder/p").c_str(), ".tif", 0), 4u);
    EXPECT_EQ(guiGlobalError(), 4u);
    guiSetGlobalError(0);
    EXPECT_EQ(workspaceSaveVolume(ws_, nullptr, path("missing/v").c_str(), ".tif", 1, 0, 16), 4u);
    EXPECT_EQ(guiGlobalError(), 4u);
}

// Writes 2-D files with tifffile: each entry "name dtype height width value", pixel 0 set to 0.
void writeFixtures(const std::string& spec, const std::function<std::string(const std::string&)>& py)
{
    py("for line in '''" + spec +
       "'''.strip().splitlines():\n"
       "    n, dt, h, w, v = line.split()\n"
       "    a = np.full((int(h), int(w)), int(v), dtype=dt)\n"
       "    a.flat[0] = 0\n"
       "    tifffile.imwrite(d + '/' + n, a)\nprint('ok')");
}

uint32_t readSeries(_WorkspaceResource* ws, const std::string& folder, const std::string& first)
{
    NsImageDir files;
    ns_image_dir_construct(&files);
    bool ambiguous = false;
    EXPECT_EQ(ns_image_dir_read(&files, folder.c_str(), first.c_str(), true, true, &ambiguous), 0u);
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, nullptr, nullptr, nullptr, nullptr);
    const uint32_t e = workspaceReadSequence(ws, workspaceVolume(ws), folder.c_str(), &files, nullptr, 0, 0, &progress);
    ns_image_dir_destruct(&files);
    return e;
}

TEST_F(WorkspaceFilesTest, SeriesOf2DFilesFillsTheVolume)
{
    writeFixtures("s01.tif uint16 6 5 4095\ns02.tif uint16 6 5 300\ns03.tif uint16 6 5 7",
                  [&](const std::string& s) { return python(s); });
    ASSERT_EQ(readSeries(ws_, dir_.path().toStdString(), "s01.tif"), 0u);
    const NsImage* v = workspaceVolume(ws_);
    EXPECT_EQ(v->width, 5u);
    EXPECT_EQ(v->height, 6u);
    EXPECT_EQ(v->length, 3u);
    // A 16-bit series whose largest value is 4095 is a 12-bit volume.
    EXPECT_EQ(ns_image_pixel_type(v), uint32_t(NS_PIXEL_LUM_U12));
    EXPECT_EQ(static_cast<const uint16_t*>(ns_image_slice_pixels(v, 1))[3], 300);
    EXPECT_EQ(ws_->maxIntensity, 4095u);
}

TEST_F(WorkspaceFilesTest, SeriesErrorsEmptyTheVolume)
{
    struct Case {
        const char* files;
        uint32_t error;
    };
    const Case cases[] = {
        {"a1.tif uint16 6 5 4096\na2.tif uint16 6 5 10", 0},   // 4096 stays 16-bit
        {"b1.tif uint8 6 5 10\nb2.tif uint16 6 5 10", 11},
        {"c1.tif uint8 6 5 10\nc2.tif uint8 7 5 10", 12},
        {"f1.tif uint8 6 5 10\nf2.tif uint8 6 5 10\nf3.tif float32 6 5 1", 9},
    };
    for (const Case& c : cases) {
        QTemporaryDir sub;
        const std::string folder = sub.path().toStdString();
        const std::string first = std::string(c.files, std::strchr(c.files, ' '));
        pypeer::run(QString::fromStdString("import sys, numpy as np, tifffile\nd = sys.argv[1]\n"
                                           "for line in '''" + std::string(c.files) +
                                           "'''.strip().splitlines():\n"
                                           "    n, dt, h, w, v = line.split()\n"
                                           "    tifffile.imwrite(d + '/' + n, np.full((int(h), int(w)), float(v), dtype=dt))\n"),
                    {sub.path()});
        guiSetGlobalError(0);
        const uint32_t e = readSeries(ws_, folder, first);
        EXPECT_EQ(e, c.error) << c.files;
        EXPECT_EQ(guiGlobalError(), c.error) << c.files;
        if (c.error) {
            EXPECT_EQ(ns_image_pixels(workspaceVolume(ws_)), nullptr) << c.files;
        }
    }
}

TEST_F(WorkspaceFilesTest, A3DFileInA2DSeriesIsRefused)
{
    python("tifffile.imwrite(d + '/t1.tif', np.zeros((4, 4), 'uint8'))\n"
           "tifffile.imwrite(d + '/t2.tif', np.zeros((5, 4, 4), 'uint8'), photometric='minisblack')\nprint('ok')");
    std::string printed;
    ns_platform_set_print_handler([&](const char* text) { printed += text; });
    ns_print_set_enabled(true);
    EXPECT_EQ(readSeries(ws_, dir_.path().toStdString(), "t1.tif"), 5u);
    ns_platform_set_print_handler(nullptr);
    ns_print_set_enabled(false);
    EXPECT_NE(printed.find("File is not 2D!"), std::string::npos);
    EXPECT_EQ(ns_image_pixels(workspaceVolume(ws_)), nullptr);
}

// Every file of a series used to add its own tag lines, so the image information listed each tag
// once per slice, with raw tabs and without a length limit.
TEST_F(WorkspaceFilesTest, RegressionASeriesListsTheTagsOfItsFirstFileOnce)
{
    python("for i in (1, 2, 3):\n"
           "    tifffile.imwrite(d + '/t%02d.tif' % i, np.full((3, 4), i, 'uint8'), metadata=None,\n"
           "                     description=('slice\\t%d' % i) + 'x' * 600, software='rig %d' % i)\n"
           "print('ok')");
    ASSERT_EQ(readSeries(ws_, dir_.path().toStdString(), "t01.tif"), 0u);
    ASSERT_EQ(workspaceVolume(ws_)->length, 3u);
    std::vector<std::string> descriptions, software;
    for (NsListNode* n = ns_list_begin(workspaceInfoList(ws_)); n != ns_list_end(workspaceInfoList(ws_)); n = ns_list_iter_next(n)) {
        const std::string line = static_cast<const char*>(ns_list_iter_get_object(n));
        if (line.rfind("IMAGE DESCRIPTION:\n", 0) == 0)
            descriptions.push_back(line);
        if (line.rfind("SOFTWARE:\n", 0) == 0)
            software.push_back(line);
    }
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(descriptions[0].size(), 511u);
    EXPECT_EQ(descriptions[0].substr(0, 30), "IMAGE DESCRIPTION:\nslice   1xx");
    EXPECT_EQ(software, std::vector<std::string>{"SOFTWARE:\nrig 1"});
}

TEST_F(WorkspaceFilesTest, LsmSampleReadsLikeTifffileWithItsInformation)
{
    const std::string lsm = std::string(QV_SAMPLES_DIR) + "/lsm/jimpipeline_test.lsm";
    ASSERT_EQ(workspaceRead3DFile(ws_, workspaceVolume(ws_), lsm.c_str(), nullptr), 0u);
    const NsImage* v = workspaceVolume(ws_);
    const QString peer = pypeer::run(QStringLiteral("import sys, tifffile, numpy as np\n"
                                                    "t = tifffile.TiffFile(sys.argv[1])\na = t.series[0].asarray()\n"
                                                    "m = t.lsm_metadata\n"
                                                    "print(a.shape[-1], a.shape[-2], int(a.astype(np.uint64).sum()), int(a.max()), "
                                                    "'%.6f' % (m['VoxelSizeX'] * 1e6))"),
                                     {QString::fromStdString(lsm)});
    const QStringList f = peer.trimmed().split(' ');
    ASSERT_EQ(f.size(), 5) << peer.toStdString();
    EXPECT_EQ(v->width, f[0].toULongLong());
    EXPECT_EQ(v->height, f[1].toULongLong());
    uint64_t sum = 0;
    const auto* p = static_cast<const uint16_t*>(ns_image_pixels(v));
    for (uint64_t i = 0; i < v->width * v->height * v->length; ++i)
        sum += p[i];
    EXPECT_EQ(sum, f[2].toULongLong());
    EXPECT_EQ(ws_->maxIntensity, f[3].toULongLong());
    std::vector<std::string> lines;
    for (NsListNode* n = ns_list_begin(workspaceInfoList(ws_)); n != ns_list_end(workspaceInfoList(ws_)); n = ns_list_iter_next(n))
        lines.push_back(static_cast<const char*>(ns_list_iter_get_object(n)));
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Image Width (X): " + f[0].toStdString())) << lines.size();
    std::string all;
    for (const std::string& l : lines)
        all += l + "|";
    // The reader gives the sizes in micrometres; the file stores metres.
    EXPECT_TRUE(has("Voxel Width (X): " + f[4].toStdString())) << all;
    EXPECT_TRUE(has("Channel Format: \"16-bit unsigned integer\"")) << all;
    EXPECT_EQ(workspaceInfoValid(ws_), 1u);
    double voxelX;
    std::memcpy(&voxelX, workspaceInfoRecord(ws_) + 40, 8);
    EXPECT_NEAR(voxelX, f[4].toDouble(), 1e-6);
}

// A frame of a sequence image, three slices of 4 x 2 16-bit pixels.
class FakeFrame : public WorkspaceFrameSource {
public:
    uint64_t slices = 3;
    uint64_t current = 2;
    std::vector<std::vector<uint16_t>> data;
    FakeFrame()
    {
        for (uint64_t z = 0; z < 3; ++z)
            data.push_back(std::vector<uint16_t>(8, uint16_t(100 * (z + 1))));
    }
    uint64_t sliceCount() const override { return slices; }
    uint64_t currentSlice() const override { return current; }
    void selectSlice(uint64_t z) override { current = z; }
    bool sliceData(uint64_t, uint32_t, WorkspaceSliceData* out) override
    {
        out->pixels = data[current].data();
        out->width = 4;
        out->height = 2;
        out->bytesPerPixel = 2;
        out->bits = 14;
        return true;
    }
    uint64_t frameMaximum(uint64_t, uint32_t) override { return 300; }
};

TEST_F(WorkspaceFilesTest, ReadJobFromASequenceFrame)
{
    FakeFrame frame;
    GuiReadJobArgs args;
    args.image = &frame;
    args.workspace = ws_;
    args.frame = 4;
    args.channel = 1;
    args.window = reinterpret_cast<GuiWindow>(0x1);
    static uint64_t sliderMax = 0;
    WorkspaceHooks hooks;
    hooks.setDisplayRange = [](GuiWindow, uint64_t maximum, uint64_t, uint64_t) { sliderMax = maximum; };
    workspaceSetHooks(&hooks);
    ASSERT_EQ(workspaceRunRead(&args), 0u);
    workspaceWaitProjections();
    workspaceSetHooks(nullptr);
    const NsImage* v = workspaceVolume(ws_);
    EXPECT_EQ(v->length, 3u);
    EXPECT_EQ(ns_image_pixel_type(v), uint32_t(NS_PIXEL_LUM_U12));   // 14 bits count as 16, the maximum fits 12
    EXPECT_EQ(static_cast<const uint16_t*>(ns_image_slice_pixels(v, 2))[7], 300);
    EXPECT_EQ(frame.current, 2u);   // the slice that was current
    EXPECT_EQ(ws_->sourceFrame, 4u);
    EXPECT_EQ(workspaceRoi(ws_)->c2.x, 3);
    EXPECT_EQ(workspaceProjectedSliceCount(ws_), 3);
    EXPECT_EQ(sliderMax, 300u);
    WorkspaceImageLock lock(ws_);
    EXPECT_EQ(workspaceProjection(ws_, 0)->width, 4u);
    // An image without a z slice gives an empty volume and no error.
    FakeFrame empty;
    empty.slices = 0;
    NsImage other;
    ns_image_construct(&other);
    EXPECT_EQ(workspaceReadSequence(ws_, &other, nullptr, nullptr, &empty, 0, 0, nullptr), 0u);
    EXPECT_EQ(ns_image_pixels(&other), nullptr);
    ns_image_destruct(&other);
}

// A series was written through the folder joined to the prefix as typed, and only the start of that
// whole path lost its blanks: the preview and the replace question named "a b01.tif" while the
// files written were "  a b01.tif". The writers now get the prefix as the series names use it.
TEST_F(WorkspaceFilesTest, RegressionASeriesIsWrittenUnderTheNamesThePreviewShows)
{
    makeVolume16(4, 3, 2);
    ImageSavingState s;
    std::snprintf(s.folder, sizeof s.folder, "%s", path("").c_str());
    std::snprintf(s.prefix, sizeof s.prefix, "  a b");
    s.asSeries = 1;
    s.zeroPad = 1;
    s.sliceCount = 2;
    ASSERT_TRUE(imageSavingUpdateNames(s));
    ASSERT_EQ(workspaceSaveVolume(ws_, nullptr, imageSavingWritePrefix(s).c_str(), ".tif", 1, 1, 16), 0u);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(s.names.firstSeries)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(s.names.lastSeries)));
    EXPECT_EQ(QFileInfo(QString::fromStdString(s.names.firstSeries)).fileName(), QStringLiteral("a b01.tif"));
    // One file and the projections keep the prefix as typed, as their names do.
    s.asSeries = 0;
    EXPECT_EQ(imageSavingWritePrefix(s), path("") + "  a b");
}

TEST(SeriesFileNames, PaddingAndTrimming)
{
    struct Case {
        const char* prefix;
        int zeroPad;
        uint32_t index, last;
        const char* name;
    };
    const Case cases[] = {{"cell", 1, 7, 120, "cell0007.tif"}, {"cell", 0, 7, 120, "cell7.tif"},
                          {"img", 1, 1, 9, "img01.tif"},       {"img", 1, 9, 9, "img09.tif"},
                          {"img", 1, 100, 100, "img0100.tif"}, {"img", 0, 100, 100, "img100.tif"},
                          {"  a b  ", 1, 3, 9, "a b03.tif"},    {"   ", 0, 2, 5, " 2.tif"}};
    for (const Case& c : cases) {
        char prefix[1024], out[1024];
        std::snprintf(prefix, sizeof prefix, "%s", c.prefix);
        ASSERT_EQ(seriesFileName(prefix, ".tif", c.zeroPad, c.index, c.last, out), 1);
        EXPECT_STREQ(out, c.name);
    }
    char prefix[1024], out[1024];
    std::snprintf(prefix, sizeof prefix, "  a b  ");
    seriesFileName(prefix, ".tif", 1, 1, 1, out);
    EXPECT_STREQ(prefix, "  a b");   // the trailing spaces go from the caller's text
    std::memset(prefix, 'x', 1019);
    prefix[1019] = '\0';
    EXPECT_EQ(seriesFileName(prefix, ".tif", 0, 1, 1, out), 0);
    prefix[1018] = '\0';
    EXPECT_EQ(seriesFileName(prefix, ".tif", 0, 1, 1, out), 1);
}

}   // namespace
