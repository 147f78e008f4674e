// The XML metadata of OIR files: image properties, frame properties and the description texts.

#include "image/formats/OIRformatFile.h"
#include "tests/image/formats/oirTestFiles.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QtGlobal>

#include <cmath>
#include <ctime>

using namespace oirtest;

namespace {

// A record whose pixel blocks name the channels (so the image properties keep them).
void addBlocksFor(OIRformatFile& oir, const std::vector<ChannelInfo>& channels)
{
    for (const ChannelInfo& c : channels)
        oir.pixelBlocks[QString::fromUtf8(blockName(0, 0, c.id, 0))] = PixelBlock("x", 0, 1);
}

ImageProps oneChannel()
{
    ImageProps s;
    s.channels = {{"ch-a1", "Alexa", 0, 0, 0}};
    return s;
}

} // namespace

TEST(OirMetadata, pixelSizeUnits)
{
    struct Case {
        const char* unit;
        double value, expected;
    };
    const Case cases[] = {{"MM", 0.0005, 0.5}, {"mm", 0.001, 1.0}, {"nm", 250, 0.25}, {"um", 0.7, 0.7}, {"\xc2\xb5m", 1.5, 1.5}};
    for (const Case& c : cases) {
        ImageProps s = oneChannel();
        s.pixelLength = "<commonparam:x>" + QByteArray::number(c.value, 'g', 17) + "</commonparam:x><commonparam:y>"
                        + QByteArray::number(c.value, 'g', 17) + "</commonparam:y>";
        s.pixelUnit = QByteArray("<commonphase:x>") + c.unit + "</commonphase:x>";
        OIRformatFile oir;
        addBlocksFor(oir, s.channels);
        oir.parseOirXml(nullptr, imageProperties(s), 0);
        EXPECT_NEAR(oir.pixelSizeX, c.expected, 1e-12) << c.unit;
        EXPECT_NEAR(oir.pixelSizeY, c.value, 1e-12) << c.unit << " (y has no unit element)";
    }
    // The imaging parameters' pixel resolution replaces them, without unit conversion.
    ImageProps s = oneChannel();
    s.pixelLength = "<commonparam:x>0.0005</commonparam:x>";
    s.pixelUnit = "<commonphase:x>mm</commonphase:x>";
    s.imagingParam = "<commonparam:pixelResolution><commonparam:x>0.31</commonparam:x><commonparam:z>2.5</commonparam:z>"
                     "</commonparam:pixelResolution>";
    OIRformatFile oir;
    addBlocksFor(oir, s.channels);
    oir.parseOirXml(nullptr, imageProperties(s), 0);
    EXPECT_DOUBLE_EQ(oir.pixelSizeX, 0.31);
    EXPECT_DOUBLE_EQ(oir.pixelSizeZ, 2.5);
}

TEST(OirMetadata, recordingDate)
{
    struct Case {
        const char* text;
        bool set;
        int fraction, digits;
    };
    const Case cases[] = {
        {"2023-04-05T06:07:08.250+09:00", true, 250, 3},
        {"2023-04-05T06:07:08.5-05:00", true, 5, 1},
        {"2023-04-05T06:07:08+09:00", false, 0, 0},   // six fields: not used
        {"2023-04-05T06:07:08.99999999999999999999+00:00", true, INT32_MAX, 20},
        {"garbage", false, 0, 0},
    };
    for (const Case& c : cases) {
        ImageProps s = oneChannel();
        s.date = c.text;
        OIRformatFile oir;
        oir.parseOirXml(nullptr, imageProperties(s), 0);
        if (!c.set) {
            EXPECT_EQ(oir.creationTime, 0) << c.text;
            continue;
        }
        EXPECT_EQ(oir.creationTime, recordingDateSeconds()) << c.text;
        EXPECT_EQ(oir.creationFraction, c.fraction) << c.text;
        EXPECT_EQ(oir.creationFractionDigits, c.digits) << c.text;
    }
}

TEST(OirMetadata, axesCountsAndSteps)
{
    ImageProps s = oneChannel();
    s.zSize = 5;
    s.zStep = 0.75;
    s.tSize = 7;
    // A second Z stack (ignored: the count is already 2 or more), an unknown axis and a lambda
    // axis in the imaging parameters; only switched-on axes count.
    s.imagingParam =
        "<commonparam:axis enable=\"true\"><commonparam:axis>ZSTACK</commonparam:axis><commonparam:maxSize>9"
        "</commonparam:maxSize><commonparam:step>3</commonparam:step></commonparam:axis>"
        "<commonparam:axis enable=\"true\"><commonparam:axis>WOBBLE</commonparam:axis><commonparam:maxSize>4"
        "</commonparam:maxSize></commonparam:axis>"
        "<commonparam:axis enable=\"true\" paramEnable=\"false\"><commonparam:axis>TIMELAPSE</commonparam:axis>"
        "<commonparam:maxSize>99</commonparam:maxSize></commonparam:axis>"
        "<commonparam:axis enable=\"true\"><commonparam:axis>LAMBDA</commonparam:axis><commonparam:maxSize>3"
        "</commonparam:maxSize></commonparam:axis>";
    OIRformatFile oir;
    addBlocksFor(oir, s.channels);
    oir.parseOirXml(nullptr, imageProperties(s), 0);
    EXPECT_EQ(oir.Z.count, 5);
    EXPECT_DOUBLE_EQ(oir.Z.step, 0.75);
    EXPECT_EQ(oir.T.count, 7);
    EXPECT_EQ(oir.X.count, 8);
    EXPECT_EQ(oir.Y.count, 4);

    // Frame properties replace the size; the image information fills it only when it is 0.
    oir.parseOirXml(nullptr, frameProperties(640, 480), 0);
    EXPECT_EQ(oir.X.count, 640);
    EXPECT_EQ(oir.Y.count, 480);
    oir.parseOirXml(nullptr, imageProperties(s), 0);
    EXPECT_EQ(oir.X.count, 640);

    // A single Z stack of size 1 is still taken by a later one.
    OIRformatFile single;
    ImageProps one = oneChannel();
    one.zSize = 1;
    one.imagingParam = "<commonparam:axis enable=\"true\"><commonparam:axis>ZSTACK</commonparam:axis>"
                       "<commonparam:maxSize>6</commonparam:maxSize></commonparam:axis>";
    single.parseOirXml(nullptr, imageProperties(one), 0);
    EXPECT_EQ(single.Z.count, 6);
}

TEST(OirMetadata, channelsLasersAndDetectors)
{
    ImageProps s;
    s.channels = {{"ch-a1", "Gr\xc3\xbcn-\xc2\xb5", 50.26, 488.6, 0}, {"ch-b2", "Cy5", 0, 640, 700}};
    s.lasers = "<commonimage:laser><commonimage:id>LAS1</commonimage:id><commonimage:name>LD488</commonimage:name>"
               "</commonimage:laser><commonimage:laser><commonimage:id>LAS2</commonimage:id>"
               "<commonimage:name>LD640</commonimage:name></commonimage:laser>";
    s.imagingParam = "<lsmparam:pmt detectorId=\"D1\" channelId=\"ch-a1\"><lsmparam:voltage>512.4</lsmparam:voltage>"
                     "<lsmparam:gain>1.26</lsmparam:gain></lsmparam:pmt>"
                     "<lsmparam:mainLaser laserDataId=\"LAS1-data-7\"><commonparam:power>12.6</commonparam:power>"
                     "<commonparam:transmissivity>0.356</commonparam:transmissivity></lsmparam:mainLaser>";
    s.acquisitionExtra = "<lsmimage:imagingMainLaser enable=\"true\" id=\"LAS1-data-7\"><commonimage:wavelength>488"
                         "</commonimage:wavelength></lsmimage:imagingMainLaser>"
                         "<commonimage:configuration><lsmimage:scannerType>Galvano</lsmimage:scannerType>"
                         "</commonimage:configuration>"
                         "<lsmimage:scannerSettings type=\"Resonant\"><lsmimage:param><lsmparam:speed>"
                         "<commonparam:speedInformation><commonparam:seriesInterval>33</commonparam:seriesInterval>"
                         "</commonparam:speedInformation></lsmparam:speed></lsmimage:param></lsmimage:scannerSettings>"
                         "<lsmimage:scannerSettings type=\"Galvano\"><lsmimage:param><lsmparam:speed>"
                         "<commonparam:speedInformation><commonparam:seriesInterval>1250.5</commonparam:seriesInterval>"
                         "</commonparam:speedInformation></lsmparam:speed></lsmimage:param></lsmimage:scannerSettings>";
    s.acquisitionChannels =
        "<commonphase:channel enable=\"true\" xsi:type=\"lsmimage:NormalChannel\" id=\"ch-a1\">"
        "<lsmimage:laserDataId>LAS1-data-7</lsmimage:laserDataId></commonphase:channel>";
    OIRformatFile oir;
    addBlocksFor(oir, s.channels);
    oir.parseOirXml(nullptr, imageProperties(s), 0);
    ASSERT_EQ(oir.lasers.size(), 2u);
    EXPECT_EQ(oir.lasers[0]->laserDataId, "LAS1-data-7");   // its id is a prefix of the data id
    EXPECT_DOUBLE_EQ(oir.lasers[0]->power, 12.6);
    EXPECT_DOUBLE_EQ(oir.lasers[0]->wavelength, 488);
    EXPECT_TRUE(oir.lasers[1]->laserDataId.isNull());
    ASSERT_EQ(oir.detectors.size(), 1u);
    EXPECT_DOUBLE_EQ(oir.detectors[0]->voltage, 512.4);
    EXPECT_TRUE(std::isnan(oir.detectors[0]->offset));
    EXPECT_DOUBLE_EQ(oir.T.step, 1250.5);   // the scanner type in use
    ASSERT_EQ(oir.channels.size(), 2u);
    EXPECT_EQ(oir.channels[0]->laser, oir.lasers[0].get());
    EXPECT_EQ(oir.channels[0]->name, QString::fromUtf8("Gr\xc3\xbcn-\xc2\xb5"));

    oir.channels[0]->detector = oir.detectors[0].get();
    const QString sep = QStringLiteral("; ");
    EXPECT_EQ(oir.channels[0]->description(sep),
              QString::fromUtf8("chan[Gr\xc3\xbcn-\xc2\xb5]; pinhole 50.3 \xc2\xb5m; ex 488 nm; laser[LD488] power:13 "
                                "transmissivity:0.36 wavelength:488; detector voltage:512 gain:1.3"));
    EXPECT_EQ(oir.channels[1]->description(sep), QStringLiteral("chan[Cy5]; ex 640 nm; em 700 nm"));
    OIRformatFile::Channel bare;
    bare.startWavelength = 488.6;
    EXPECT_EQ(bare.description(sep), QStringLiteral("chan; ex 488 nm"));
}

TEST(OirMetadata, channelsWithoutBlocksGiveWayToAcquisitionChannels)
{
    // Read before any pixel block: the image information's channels are all removed, and the
    // acquisition's switched-on normal channels are made again (the add flag set).
    ImageProps s;
    s.channels = {{"ch-a1", "Alexa", 0, 0, 0}, {"ch-b2", "Cy5", 0, 0, 0}};
    s.acquisitionChannels =
        "<commonphase:channel enable=\"true\" xsi:type=\"lsmimage:NormalChannel\" id=\"ch-b2\">"
        "<commonimage:name>Cy5 again</commonimage:name></commonphase:channel>"
        "<commonphase:channel enable=\"false\" xsi:type=\"lsmimage:NormalChannel\" id=\"ch-c3\"/>"
        "<commonphase:channel enable=\"true\" xsi:type=\"lsmimage:SpectralChannel\" id=\"ch-d4\"/>"
        "<commonphase:channel enable=\"true\" xsi:type=\"lsmimage:NormalChannel\"/>";
    OIRformatFile oir;
    oir.parseOirXml(nullptr, imageProperties(s), 0);
    ASSERT_EQ(oir.channels.size(), 1u);
    EXPECT_EQ(oir.channels[0]->id, "ch-b2");
    EXPECT_EQ(oir.channels[0]->name, "Cy5 again");

    // With blocks only for the second channel, the first is removed and none is added.
    OIRformatFile part;
    part.pixelBlocks[QString::fromUtf8(blockName(0, 0, "ch-b2", 0))] = PixelBlock("x", 0, 1);
    part.parseOirXml(nullptr, imageProperties(s), 0);
    ASSERT_EQ(part.channels.size(), 1u);
    EXPECT_EQ(part.channels[0]->name, "Cy5");
}

TEST(OirMetadata, channelOrdersOutsideTheRangeArePassedOver)
{
    struct Case {
        const char* order;
        size_t channels;
    };
    const Case cases[] = {{"1", 1}, {"3", 3}, {"0", 0}, {"-2", 0}, {"abc", 0}, {"2147483647", 0}, {"99999999999", 0}};
    for (const Case& c : cases) {
        const QByteArray x = "<?xml version=\"1.0\"?><lsmimage:imageProperties><commonimage:imageInfo>"
                             "<commonphase:channel id=\"k\" order=\"" + QByteArray(c.order)
                             + "\"/></commonimage:imageInfo></lsmimage:imageProperties>";
        OIRformatFile oir;
        oir.parseOirXml(nullptr, x, 0);
        EXPECT_EQ(oir.channels.size(), c.channels) << c.order;
    }
}

TEST(OirMetadata, documentsThatDoNotParseOrAreForeignChangeNothing)
{
    const QByteArray texts[] = {
        "<?xml version=\"1.0\"?><lsmframe:frameProperties><commonframe:imageDefinition><base:width>5",
        "<?xml version=\"1.0\"?><other:root><base:width>5</base:width></other:root>",
        "not xml at all",
        "<?xml version=\"1.0\"?>" + QByteArray("<a>").repeated(5000) + QByteArray("</a>").repeated(5000),
    };
    for (const QByteArray& t : texts) {
        OIRformatFile oir;
        oir.parseOirXml(nullptr, t, 0);
        EXPECT_EQ(oir.X.count, 0);
        EXPECT_TRUE(oir.channels.empty());
    }
}

// "The first X under E" is E's own child X when it has one, even after a deeper X in an earlier
// child; "every X under E" lists E's own children before the deeper ones.
TEST(OirMetadata, lookupsTakeOwnChildrenBeforeDeeperOnes)
{
    const QByteArray x =
        "<?xml version=\"1.0\"?><lsmimage:imageProperties>"
        "<commonimage:lsm><group><commonimage:laser><commonimage:id>DEEP</commonimage:id></commonimage:laser>"
        "</group><commonimage:laser><commonimage:id>OWN</commonimage:id></commonimage:laser></commonimage:lsm>"
        "<commonimage:imageInfo><wrap><commonimage:width>99</commonimage:width></wrap>"
        "<commonimage:width>8</commonimage:width>"
        "<commonphase:channel id=\"ch-a1\" order=\"1\"><part><commonphase:name>Deep</commonphase:name></part>"
        "<commonphase:name>Own</commonphase:name></commonphase:channel></commonimage:imageInfo>"
        "</lsmimage:imageProperties>";
    OIRformatFile oir;
    oir.pixelBlocks[QString::fromUtf8(blockName(0, 0, "ch-a1", 0))] = PixelBlock("x", 0, 1);
    oir.parseOirXml(nullptr, x, 0);
    EXPECT_EQ(oir.X.count, 8);
    ASSERT_EQ(oir.lasers.size(), 2u);
    EXPECT_EQ(oir.lasers[0]->id, "OWN");
    EXPECT_EQ(oir.lasers[1]->id, "DEEP");
    ASSERT_EQ(oir.channels.size(), 1u);
    EXPECT_EQ(oir.channels[0]->name, "Own");
}

// An axis of a name the reader does not know is logged with its name and changes nothing.
TEST(OirMetadata, unknownAxisIsLoggedWithItsName)
{
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines.append(text); });
    ImageProps s = oneChannel();
    s.imagingParam = "<commonparam:axis enable=\"true\"><commonparam:axis>WOBBLE</commonparam:axis>"
                     "<commonparam:maxSize>4</commonparam:maxSize></commonparam:axis>"
                     "<commonparam:axis enable=\"false\"><commonparam:axis>HIDDEN</commonparam:axis>"
                     "<commonparam:maxSize>4</commonparam:maxSize></commonparam:axis>";
    OIRformatFile oir;
    addBlocksFor(oir, s.channels);
    oir.parseOirXml(nullptr, imageProperties(s), 0);
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Unhandled axis WOBBLE")});
    EXPECT_EQ(oir.Z.count, 0);
    EXPECT_EQ(oir.T.count, 0);
}
