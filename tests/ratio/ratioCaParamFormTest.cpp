// The ratio and [Ca] dialog's logic and the stored default: the item states worked out from the
// record, what each click does to it, and the XML document of the default settings.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "ratio/RatioCaParamForm.h"
#include "ratio/RatioSettingsArchive.h"
#include "sequence/core/SeqImage.h"
#include "core/pref.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {

class FormImage : public BioImage {
public:
    FormImage(int64_t channels, int64_t frames) : channels_(channels), frames_(frames) {}
    int64_t channelCount() const override { return channels_; }
    int64_t storedFrameCount() const override { return frames_; }

private:
    int64_t channels_, frames_;
};

// Each test starts without a stored default.
class RatioForm : public ::testing::Test {
protected:
    void SetUp() override { Pref(QLatin1String(kRatioDefaultPrefKey)).setValue(QVariant()); }
    void TearDown() override { Pref(QLatin1String(kRatioDefaultPrefKey)).setValue(QVariant()); }
};

// The text between <name> and </name> in the document (the first one).
QString element(const QString& doc, const QString& name)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(name));
    const QRegularExpressionMatch m = re.match(doc);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("(missing)");
}

} // namespace

TEST_F(RatioForm, ArchiveOfInitialValuesAsTheDefaultDocumentWritesThem)
{
    FormImage img(2, 10);
    const QString doc = ratioSettingsArchive(img.ratio);
    EXPECT_TRUE(doc.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cereal>\n\t<value0>\n")));
    const std::pair<const char*, const char*> cases[] = {
        {"Kd", "135"},      {"Rmin", "0.5"}, {"Rmax", "10"},    {"beta", "10"},         {"visc", "1"},
        {"Kapp", "390"},    {"FmaxFmin", "40"}, {"f0AverageFrameN_", "1"}, {"nxn", "1"}, {"lowestN", "1"},
        {"cutoffDimmPixel", "false"}, {"ratioMode", "0"}};
    for (const auto& [name, text] : cases)
        EXPECT_EQ(element(doc, QLatin1String(name)), QLatin1String(text)) << name;
    // The class version is written with the first element of each class: furaptra, the second
    // single-wavelength dye, goes without it.
    EXPECT_EQ(doc.count(QStringLiteral("cereal_class_version")), 2 * 5);
    const qsizetype furaptra = doc.indexOf(QStringLiteral("<furaptra>"));
    ASSERT_GT(furaptra, 0);
    EXPECT_EQ(doc.indexOf(QStringLiteral("cereal_class_version"), furaptra), -1);
    // cereal ends its document with a blank line.
    EXPECT_TRUE(doc.endsWith(QStringLiteral("\t</value0>\n</cereal>\n\n")));
}

TEST_F(RatioForm, ArchiveRoundTripsEveryFieldExactly)
{
    FormImage img(2, 10);
    BioImage::Ratio& r = img.ratio;
    r.ratioMode = 4;
    r.f0mode = 5;
    r.calcium = 1;
    r.minusDisp = true;
    r.autoMask = true;
    r.logOrPercent = 2;
    r.calcF4ratio = true;
    r.calcF3F4 = 2;
    r.f0Frame_ = 123456789012LL;
    r.f0AverageFrameN_ = -3;
    r.f0Smooth = {7, 11};
    r.f0Line = {4, 9};
    r.fura = {0.1, 1.0 / 3.0, 1e-300, -2.5e17, 6.02214076e23};
    r.fluo = {345.678, 0.000123};
    r.furaptra = {44.0, 2.0 / 7.0};
    FormImage other(2, 10);
    ASSERT_TRUE(ratioSettingsFromArchive(ratioSettingsArchive(r), &other.ratio));
    EXPECT_EQ(other.ratio.image, &other);
    EXPECT_EQ(ratioSettingsArchive(other.ratio), ratioSettingsArchive(r));
    EXPECT_EQ(other.ratio.fura.Rmin, 1.0 / 3.0);
    EXPECT_EQ(other.ratio.furaptra.FmaxFmin, 2.0 / 7.0);
    EXPECT_EQ(other.ratio.f0Frame_, 123456789012LL);
    EXPECT_EQ(other.ratio.f0Smooth.lowestN, 11);
    EXPECT_TRUE(other.ratio.autoMask);
}

TEST_F(RatioForm, ArchiveReadsElementsInAnyOrderAndRefusesBrokenDocuments)
{
    FormImage img(1, 5);
    BioImage::Ratio r(&img);
    r.fluo.Kapp = 250;
    QString doc = ratioSettingsArchive(r);
    // Swap two fields and give furaptra a class version of its own: still the same record.
    QString moved = doc;
    moved.replace(QStringLiteral("<ratioMode>0</ratioMode>"), QString());
    moved.replace(QStringLiteral("<f0mode>0</f0mode>"), QStringLiteral("<f0mode>0</f0mode><ratioMode>0</ratioMode>"));
    moved.replace(QStringLiteral("<furaptra>"), QStringLiteral("<furaptra><cereal_class_version>0</cereal_class_version>"));
    BioImage::Ratio back(&img);
    ASSERT_TRUE(ratioSettingsFromArchive(moved, &back));
    EXPECT_EQ(back.fluo.Kapp, 250);

    const QString broken[] = {QString(), QStringLiteral("<notcereal><value0/></notcereal>"),
                              QString(doc).replace(QStringLiteral("<beta>10</beta>"), QString()),
                              QString(doc).replace(QStringLiteral("<calcium>0</calcium>"), QStringLiteral("<calcium>x</calcium>")),
                              doc.left(doc.size() / 2)};
    for (const QString& text : broken) {
        BioImage::Ratio kept(&img);
        kept.fura.Kd = 77;
        EXPECT_FALSE(ratioSettingsFromArchive(text, &kept)) << text.toStdString();
        EXPECT_EQ(kept.fura.Kd, 77) << "a refused document changes nothing";
    }
}

// A default stored before the settings went through cereal itself (the same layout, one line end
// after the root) reads back unchanged.
TEST_F(RatioForm, ADefaultStoredByAnEarlierVersionStillReads)
{
    FormImage img(2, 10);
    const QString earlier = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cereal>\n\t<value0>\n\t\t<cereal_class_version>0</cereal_class_version>\n"
        "\t\t<ratioMode>4</ratioMode>\n\t\t<f0mode>0</f0mode>\n\t\t<calcium>1</calcium>\n"
        "\t\t<cutoffDimmPixel>true</cutoffDimmPixel>\n\t\t<autoMask>false</autoMask>\n\t\t<minusDisp>false</minusDisp>\n"
        "\t\t<logOrPercent>0</logOrPercent>\n\t\t<calcF3ratio>false</calcF3ratio>\n\t\t<calcF4ratio>false</calcF4ratio>\n"
        "\t\t<calcF3F4>0</calcF3F4>\n\t\t<f0Frame_>2</f0Frame_>\n\t\t<f0AverageFrameN_>3</f0AverageFrameN_>\n"
        "\t\t<f0Smooth>\n\t\t\t<cereal_class_version>0</cereal_class_version>\n\t\t\t<nxn>1</nxn>\n\t\t\t<lowestN>1</lowestN>\n\t\t</f0Smooth>\n"
        "\t\t<f0Line>\n\t\t\t<cereal_class_version>0</cereal_class_version>\n\t\t\t<from>0</from>\n\t\t\t<averageN>0</averageN>\n\t\t</f0Line>\n"
        "\t\t<fura>\n\t\t\t<cereal_class_version>0</cereal_class_version>\n\t\t\t<Kd>224</Kd>\n\t\t\t<Rmin>0.25</Rmin>\n\t\t\t<Rmax>8</Rmax>\n"
        "\t\t\t<beta>6.5</beta>\n\t\t\t<visc>0.84999999999999998</visc>\n\t\t</fura>\n"
        "\t\t<fluo>\n\t\t\t<cereal_class_version>0</cereal_class_version>\n\t\t\t<Kapp>390</Kapp>\n\t\t\t<FmaxFmin>40</FmaxFmin>\n\t\t</fluo>\n"
        "\t\t<furaptra>\n\t\t\t<Kapp>44000</Kapp>\n\t\t\t<FmaxFmin>0.10000000000000001</FmaxFmin>\n\t\t</furaptra>\n"
        "\t</value0>\n</cereal>\n");
    BioImage::Ratio back(&img);
    ASSERT_TRUE(ratioSettingsFromArchive(earlier, &back));
    EXPECT_EQ(back.ratioMode, 4);
    EXPECT_EQ(back.calcium, 1);
    EXPECT_TRUE(back.cutoffDimmPixel);
    EXPECT_EQ(back.f0AverageFrameN_, 3);
    EXPECT_EQ(back.fura.Kd, 224);
    EXPECT_EQ(back.fura.visc, 0.85);
    EXPECT_EQ(back.furaptra.FmaxFmin, 0.1);
    // Written again, only the blank line cereal puts at the end differs.
    EXPECT_EQ(ratioSettingsArchive(back), earlier + QLatin1Char('\n'));
}

TEST_F(RatioForm, DefaultFallsBackToTheImageOwnSettings)
{
    FormImage img(2, 10);
    img.ratio.fura.Kd = 200;
    EXPECT_EQ(ratioLoadDefault(img.ratio).fura.Kd, 200) << "no default stored yet";
    Pref(QLatin1String(kRatioDefaultPrefKey)).setValue(QStringLiteral("<cereal>"));
    EXPECT_EQ(ratioLoadDefault(img.ratio).fura.Kd, 200) << "an unreadable default";
    BioImage::Ratio stored(&img);
    stored.fura.Kd = 310;
    ratioStoreDefault(stored);
    EXPECT_EQ(ratioLoadDefault(img.ratio).fura.Kd, 310);
    EXPECT_EQ(ratioLoadDefault(img.ratio).image, &img);
}

TEST_F(RatioForm, TwoWavelengthDyeSetsF1OverF2AndRadio25KeepsIt)
{
    FormImage img(2, 10);
    img.ratio.ratioMode = 5;
    RatioCaParamForm form(&img.ratio);
    form.refresh();
    EXPECT_TRUE(form.calibrationFolded());
    EXPECT_TRUE(form.item(4).enabled);
    EXPECT_FALSE(form.item(11).shown);
    EXPECT_EQ(form.press(4, true), RatioCaParamForm::kContinue);
    EXPECT_EQ(img.ratio.calcium, 1);
    EXPECT_EQ(img.ratio.ratioMode, 4);
    form.refresh();
    EXPECT_FALSE(form.calibrationFolded());
    EXPECT_TRUE(form.item(4).on);
    EXPECT_TRUE(form.item(24).on);
    EXPECT_EQ(form.item(26).text, QStringLiteral("R = F1/F2"));
    EXPECT_EQ(form.item(5).text, QStringLiteral("Kd"));
    EXPECT_TRUE(form.item(11).shown);
    form.press(25, true);
    form.refresh();
    EXPECT_EQ(img.ratio.calcium, 1);
    EXPECT_EQ(img.ratio.ratioMode, 5);
    EXPECT_TRUE(form.item(25).on);
    EXPECT_FALSE(form.item(24).on);
    EXPECT_EQ(form.item(26).text, QStringLiteral("R = F2/F1")) << "the label names the ratio the dye converts";
    form.press(24, true);
    form.refresh();
    EXPECT_EQ(img.ratio.calcium, 0) << "F1/F2 switches the dye off";
    form.press(4, true);
    form.refresh();
    EXPECT_EQ(img.ratio.ratioMode, 4);
    EXPECT_EQ(form.item(26).text, QStringLiteral("R = F1/F2"));
    form.press(120, true);
    form.refresh();
    EXPECT_EQ(img.ratio.calcium, 1) << "F1 itself keeps the dye";
    EXPECT_EQ(form.item(26).text, QStringLiteral("R = F2/F1"));
}

TEST_F(RatioForm, SingleChannelImageOffersOnlyTheSingleWavelengthDyes)
{
    FormImage img(1, 10);
    img.ratio.ratioMode = 4;   // F0 in use on a one-channel image
    RatioCaParamForm form(&img.ratio);
    form.refresh();
    for (int tag : {4, 24, 25})
        EXPECT_FALSE(form.item(tag).enabled) << tag;
    EXPECT_TRUE(form.item(44).enabled);
    form.press(44, true);
    form.refresh();
    EXPECT_EQ(img.ratio.calcium, 2);
    EXPECT_EQ(img.ratio.ratioMode, 1);
    EXPECT_EQ(form.item(5).text, QStringLiteral("Kapp"));
    EXPECT_EQ(form.item(6).text, QStringLiteral("Fmax/Fmin"));
    // With a conversion the ratio and presentation items are held, log10 offered.
    for (int tag : {27, 29, 34, 35, 36})
        EXPECT_FALSE(form.item(tag).enabled) << tag;
    EXPECT_TRUE(form.item(37).enabled);
    EXPECT_TRUE(form.item(45).enabled);
    EXPECT_FALSE(form.item(47).enabled);
    // Switched off again: no conversion, log10 held.
    form.press(44, false);
    form.refresh();
    EXPECT_EQ(img.ratio.calcium, 0);
    EXPECT_FALSE(form.item(37).enabled);
    EXPECT_TRUE(form.item(35).enabled);
}

TEST_F(RatioForm, CalibrationShownWithTwoDecimalsAndKeptUnlessRetyped)
{
    FormImage img(2, 10);
    img.ratio.ratioMode = 4;
    img.ratio.calcium = 1;
    img.ratio.fura.Kd = 135.126;
    RatioCaParamForm form(&img.ratio);
    form.refresh();
    EXPECT_EQ(form.item(9).text, QStringLiteral("135.13"));
    EXPECT_EQ(form.press(1), RatioCaParamForm::kOK);
    EXPECT_DOUBLE_EQ(img.ratio.fura.Kd, 135.13);

    // A retyped value is committed by OK.
    RatioCaParamForm again(&img.ratio);
    again.refresh();
    again.setNumber(12, 4.5);
    again.press(1);
    EXPECT_EQ(img.ratio.fura.beta, 4.5);
}

TEST_F(RatioForm, RestoreDefaultDropsTypedValuesAndStoreDefaultKeepsThem)
{
    FormImage img(2, 10);
    img.ratio.ratioMode = 4;
    img.ratio.calcium = 1;
    RatioCaParamForm form(&img.ratio);
    form.refresh();
    // No default yet: the default column shows the image's own calibration.
    EXPECT_EQ(form.item(19).text, QStringLiteral("135.00"));
    form.setNumber(9, 999);
    form.press(17);
    form.refresh();
    EXPECT_EQ(form.item(9).number, 135);
    form.press(1);
    EXPECT_EQ(img.ratio.fura.Kd, 135) << "the typed value is lost";

    RatioCaParamForm store(&img.ratio);
    store.refresh();
    store.setNumber(9, 222);
    store.press(18);
    EXPECT_EQ(img.ratio.fura.Kd, 222) << "storing commits the visible calibration";
    EXPECT_EQ(ratioLoadDefault(FormImage(2, 1).ratio).fura.Kd, 222);
    store.press(2);
    RatioCaParamForm next(&img.ratio);
    next.refresh();
    EXPECT_EQ(next.item(19).text, QStringLiteral("222.00"));
}

TEST_F(RatioForm, F0FrameFieldsAndOkStoreTheFrameWindow)
{
    FormImage img(1, 20);
    img.ratio.ratioMode = 1;
    img.ratio.f0Frame_ = 50;   // beyond the data: shown clamped
    img.ratio.f0AverageFrameN_ = 3;
    img.currentFrame = 6;
    RatioCaParamForm form(&img.ratio);
    form.refresh();
    EXPECT_EQ(form.item(38).text, QStringLiteral("frame# (1..)"));
    EXPECT_EQ(form.item(39).min, 1);
    EXPECT_EQ(form.item(39).max, 20);
    EXPECT_EQ(form.item(39).number, 20);
    EXPECT_EQ(form.item(41).max, 20);
    EXPECT_EQ(form.item(41).number, 1);
    EXPECT_TRUE(form.item(42).enabled);
    form.press(42);
    EXPECT_EQ(form.item(39).number, 7);
    form.setNumber(39, 1);
    form.setNumber(41, 4);
    form.press(1);
    EXPECT_EQ(img.ratio.f0Frame_, 0) << "the minimum is the first data frame";
    EXPECT_EQ(img.ratio.f0AverageFrameN_, 4);
}

TEST_F(RatioForm, SmoothingAndLineFieldsFollowTheF0Source)
{
    struct Case {
        int f0mode, nxn, lowestN;
        double shownNxn, shownLowest;
    } cases[] = {{5, 7, 3, 7, 3}, {4, 7, 3, 7, 10}, {0, 7, 3, 15, 10}};
    for (const Case& c : cases) {
        FormImage img(1, 10);
        img.ratio.ratioMode = 1;
        img.ratio.f0mode = c.f0mode;
        img.ratio.f0Smooth = {c.nxn, c.lowestN};
        RatioCaParamForm form(&img.ratio);
        form.refresh();
        EXPECT_EQ(form.item(51).number, c.shownNxn) << c.f0mode;
        EXPECT_EQ(form.item(54).number, c.shownLowest) << c.f0mode;
        EXPECT_EQ(form.item(51).enabled, c.f0mode == 4 || c.f0mode == 5);
        EXPECT_EQ(form.item(54).enabled, c.f0mode == 5);
        form.press(1);
        EXPECT_EQ(img.ratio.f0Smooth.nxn, c.f0mode >= 4 ? c.nxn : c.nxn) << "OK keeps what is shown";
    }
    FormImage img(1, 10);
    img.ratio.ratioMode = 1;
    RatioCaParamForm form(&img.ratio);
    form.press(60);
    form.refresh();
    EXPECT_TRUE(form.item(62).enabled);
    form.setNumber(62, 5);
    form.setNumber(64, 3);
    form.press(1);
    EXPECT_EQ(img.ratio.f0mode, 2);
    EXPECT_EQ(img.ratio.f0Line.from, 4);
    EXPECT_EQ(img.ratio.f0Line.averageN, 3);
}

TEST_F(RatioForm, ExternalF0ImageAndLifetimeRadio)
{
    FormImage img(1, 10);
    img.ratio.ratioMode = 1;
    RatioCaParamForm form(&img.ratio);
    statusT answer = 256;
    statusT shown = 0;
    form.chooseF0Image = [&answer] { return answer; };
    form.alert = [&shown](statusT st) { shown = st; };
    form.press(32, true);
    EXPECT_EQ(shown, 256);
    EXPECT_EQ(img.ratio.f0mode, 0) << "a failed choice keeps the F0 source";
    answer = 0;
    form.press(32, true);
    EXPECT_EQ(img.ratio.f0mode, 3);
    form.refresh();
    EXPECT_TRUE(form.item(32).on);
    EXPECT_EQ(form.item(43).text, QStringLiteral(" "));

    // Without FLIM data the lifetime radio is held and does nothing.
    EXPECT_FALSE(form.item(100).enabled);
    form.press(100, true);
    EXPECT_EQ(img.ratio.ratioMode, 1);
}

// Regression: a sequence that cannot hold an external F0 image (a camera's, a tracker's) answered
// the choice with 0, so the dialog ticked "external F0 image" and switched the F0 source to an
// image that never came, without a word.
TEST_F(RatioForm, RegressionASequenceWithoutAnF0ImageKeepsItsF0Source)
{
    SeqImage seq;
    seq.ratio.ratioMode = 1;   // F/F0: F0 in use
    seq.ratio.f0mode = 4;
    RatioCaParamForm form(&seq.ratio);
    std::vector<statusT> shown;
    form.alert = [&shown](statusT st) { shown.push_back(st); };
    form.refresh();
    ASSERT_TRUE(form.item(32).enabled);
    form.press(32, true);
    form.refresh();
    EXPECT_EQ(shown, std::vector<statusT>{256});
    EXPECT_EQ(seq.ratio.f0mode, 4) << "the F0 source stays";
    EXPECT_FALSE(form.item(32).on);
    EXPECT_TRUE(form.item(49).on);
}

TEST_F(RatioForm, ChannelRatioItemsNeedTheirChannels)
{
    struct Case {
        int64_t channels;
        bool f3, f4;
    } cases[] = {{2, false, false}, {3, true, false}, {4, true, true}};
    for (const Case& c : cases) {
        FormImage img(c.channels, 10);
        RatioCaParamForm form(&img.ratio);
        form.refresh();
        EXPECT_EQ(form.item(56).enabled, c.f3) << c.channels;
        EXPECT_EQ(form.item(58).enabled, c.f4) << c.channels;
        EXPECT_EQ(form.item(65).enabled, c.f4) << c.channels;
    }
    FormImage img(4, 10);
    RatioCaParamForm form(&img.ratio);
    form.press(65, true);
    EXPECT_EQ(img.ratio.calcF3F4, 2);
    form.press(59, true);
    EXPECT_EQ(img.ratio.calcF3F4, 1);
    form.press(56, true);
    EXPECT_TRUE(img.ratio.calcF3ratio);
}

// Regression: a stored number too large for its field was cut from 64 to 32 bits, so a default
// of 4294967297 came back as ratio mode 1.
TEST_F(RatioForm, RegressionAStoredNumberOutOfItsFieldsRangeIsRefused)
{
    FormImage img(1, 5);
    BioImage::Ratio r(&img);
    const QString doc = ratioSettingsArchive(r);
    for (const char* bad : {"<ratioMode>4294967297</ratioMode>", "<ratioMode>-2147483649</ratioMode>"}) {
        const QString text = QString(doc).replace(QStringLiteral("<ratioMode>0</ratioMode>"), QString::fromLatin1(bad));
        ASSERT_NE(text, doc);
        BioImage::Ratio kept(&img);
        kept.ratioMode = 2;
        EXPECT_FALSE(ratioSettingsFromArchive(text, &kept)) << bad;
        EXPECT_EQ(kept.ratioMode, 2) << bad;
    }
    // the 64-bit fields still take 64-bit numbers
    const QString wide = QString(doc).replace(QStringLiteral("<f0Frame_>"), QStringLiteral("<f0Frame_>1")).replace(
        QRegularExpression(QStringLiteral("<f0Frame_>1[0-9]*</f0Frame_>")), QStringLiteral("<f0Frame_>8589934592</f0Frame_>"));
    BioImage::Ratio back(&img);
    ASSERT_TRUE(ratioSettingsFromArchive(wide, &back));
    EXPECT_EQ(back.f0Frame_, 8589934592LL);
}
