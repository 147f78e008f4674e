#include "platform/speech/phraseRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/jsgf.h>

#include <QFileInfo>

#include <algorithm>
#include <map>
#include <random>

namespace {

constexpr int kFrame = PhraseRecognizer::kSampleRate / 100;   // 10 ms
constexpr int kLeadInFrames = 30;        // kept before the first loud frame
constexpr int kStartFrames = 3;          // loud frames in a row that start an utterance
constexpr int kEndFrames = 50;           // quiet frames in a row that end it
constexpr int kLeastLoudFrames = 10;     // shorter bursts (clicks, knocks) are no speech
constexpr size_t kLongestUtterance = size_t(PhraseRecognizer::kSampleRate) * 8;
// A frame is loud when its energy is this many times the background's (about 9 dB), and
// the background is never taken below the level of the quietest microphones' own noise.
constexpr double kLoudRatio = 8.0;
constexpr double kLeastBackground = 100.0;
// The most loud frames a heard phrase may leave to the silence around its words. A short
// command fitted to the start of a longer word leaves the rest of that word there ("cancel"
// heard as "new" followed by silence); a phrase said alone leaves little more than its ends.
constexpr int kMostUncoveredFrames = 20;

// Pronunciations of the words the model's dictionary lacks.
const std::map<QString, const char*>& ownPronunciations()
{
    static const std::map<QString, const char*> m{
        {QStringLiteral("seq"), "S EH K"},
        {QStringLiteral("oscillo"), "AA S IH L OW"},
    };
    return m;
}

// Everyday words the grammar also allows, so that talk which is no phrase has a path of its
// own instead of being forced onto the phrase it sounds most like: one of them alone, or any
// words (these and the phrases) after the first. An utterance whose best path is anything but
// one phrase alone is no phrase. An everyday word said alone weighs as much as a phrase: a
// sound that fits a phrase no better than some everyday word is no phrase, since a command
// heard wrongly does more harm (it closes, opens or starts something) than one not heard.
// Each word after the first is weighted far below, so that several words win only where no
// single word fits the whole utterance, and a phrase inside talk does not act.
constexpr const char* kEverydayWords =
    "a about after again all also am an and any are as ask at away be because been before being big both but by "
    "call came can come could day did different does each end even every eye far feel few find first for from get "
    "give go going good got great had has have he her here high him his home house how i if in into is it its just "
    "keep kind know large last leave left life like line little live long look made make man many may me mean men "
    "might more most move much must my name need never no not now number of off old on once one only or other our "
    "out over own part people place point put read right said same saw say see she should show side small so some "
    "something sound still such sure tell than thank that the their them then there these they thing think this "
    "those thought three through time to today too try turn two under us use very want was way we well went were "
    "what when where which while who why will with word work world would write year yes you young your";
constexpr const char* kEverydayWeight = "1";
constexpr const char* kFollowingWeight = "1e-30";
// The grammar's weights only count on words (a weight put on a group of words is dropped), so
// the weight of the talk path is carried by each of its words. The small weights make a long
// phrase look poor against a path of short words halfway through it, so the search keeps paths
// this far below the best one (the decoder's own beam, 1e-48, drops a whole "stimulator").
constexpr const char* kBeam = "1e-64";

double energy(const int16_t* frame)
{
    double sum = 0;
    for (int i = 0; i < kFrame; ++i)
        sum += double(frame[i]) * double(frame[i]);
    return sum / kFrame;
}

}  // namespace

struct PhraseRecognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }
};

QString PhraseRecognizer::modelFolder() { return QStringLiteral(QV_SPEECH_MODEL_DIR); }

std::unique_ptr<PhraseRecognizer> PhraseRecognizer::create(const QStringList& phrases, Handler handler,
                                                           QString* error)
{
    const QString folder = modelFolder();
    const QByteArray hmm = (folder + QStringLiteral("/en-us")).toLocal8Bit();
    const QByteArray dict = (folder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
    for (const QByteArray& need : {hmm + "/mdef", dict}) {
        if (!QFileInfo(QString::fromLocal8Bit(need)).isFile()) {
            if (error)
                *error = QStringLiteral("the speech model is not installed (%1)").arg(folder);
            return nullptr;
        }
    }
    auto decoder = std::make_unique<Decoder>();
    // Each utterance is decoded whole, so its own mean normalises the channel (batch). The
    // decoder's own dither is off: it draws from one generator for the whole process, so an
    // utterance's result depended on every utterance decoded before it (see decodeUtterance).
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                  "-logfn", "/dev/null", "-cmn", "batch", "-dither", "no", "-beam", kBeam,
                                  static_cast<const char*>(nullptr));
    if (decoder->config)
        decoder->ps = ps_init(decoder->config);
    if (!decoder->ps) {
        if (error)
            *error = QStringLiteral("the speech model could not be loaded (%1)").arg(folder);
        return nullptr;
    }
    ps_decoder_t* ps = decoder->ps;
    QStringList sayable;
    for (const QString& phrase : phrases) {
        bool ok = !phrase.trimmed().isEmpty();
        for (const QString& word : phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QByteArray w = word.toUtf8();
            // The pronunciation comes back as a copy of the caller's.
            if (char* known = ps_lookup_word(ps, w.constData())) {
                ckd_free(known);
                continue;
            }
            const auto own = ownPronunciations().find(word);
            if (own == ownPronunciations().end() || ps_add_word(ps, w.constData(), own->second, TRUE) < 0)
                ok = false;
        }
        if (ok && !sayable.contains(phrase))
            sayable.append(phrase);
    }
    if (sayable.isEmpty()) {
        if (error)
            *error = QStringLiteral("none of the phrases can be pronounced");
        return nullptr;
    }
    QStringList everyday;
    for (const QString& word : QString::fromLatin1(kEverydayWords).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (sayable.contains(word))
            continue;
        if (char* known = ps_lookup_word(ps, word.toUtf8().constData())) {
            ckd_free(known);
            everyday.append(word);
        }
    }
    // The first word: a phrase or an everyday word; then any number of words, phrases or
    // everyday words, each far below.
    const QByteArray everydayFirst = "/" + QByteArray(kEverydayWeight) + "/ ";
    const QByteArray low = "/" + QByteArray(kFollowingWeight) + "/ ";
    QByteArray grammar = "#JSGF V1.0;\ngrammar phrases;\npublic <phrase> = (";
    grammar += "/1/ " + sayable.join(QStringLiteral(" | /1/ ")).toUtf8();
    for (const QString& word : everyday)
        grammar += " | " + everydayFirst + word.toUtf8();
    grammar += ") (";
    QStringList more = sayable + everyday;
    for (QString& word : more)
        word.prepend(QString::fromLatin1(low));
    grammar += more.join(QStringLiteral(" | ")).toUtf8();
    grammar += ")*;\n";
    // The grammar is parsed and turned into the search's state graph here rather than by the
    // decoder's own call for a grammar text, which never releases the parsed grammar.
    jsgf_t* parsed = jsgf_parse_string(grammar.constData(), nullptr);
    jsgf_rule_t* rule = parsed ? jsgf_get_public_rule(parsed) : nullptr;
    fsg_model_t* graph = rule ? jsgf_build_fsg(parsed, rule, ps_get_logmath(ps),
                                                 float(cmd_ln_float_r(decoder->config, "-lw"))) : nullptr;
    const bool searchSet = graph && ps_set_fsg(ps, "phrases", graph) >= 0;
    // The search keeps its own reference to the graph.
    if (graph)
        fsg_model_free(graph);
    if (parsed)
        jsgf_grammar_free(parsed);
    if (!searchSet) {
        if (error)
            *error = QStringLiteral("the grammar of the phrases could not be built");
        return nullptr;
    }
    return std::unique_ptr<PhraseRecognizer>(new PhraseRecognizer(std::move(decoder), sayable, std::move(handler)));
}

PhraseRecognizer::PhraseRecognizer(std::unique_ptr<Decoder> decoder, QStringList phrases, Handler handler)
    : decoder_(std::move(decoder)), phrases_(std::move(phrases)), handler_(std::move(handler))
{
}

PhraseRecognizer::~PhraseRecognizer() = default;

void PhraseRecognizer::feed(const int16_t* samples, size_t count)
{
    if (!samples)
        return;
    size_t i = 0;
    if (!partial_.empty()) {
        const size_t take = std::min(count, size_t(kFrame) - partial_.size());
        partial_.insert(partial_.end(), samples, samples + take);
        i = take;
        if (partial_.size() < size_t(kFrame))
            return;
        takeFrame(partial_.data());
        partial_.clear();
    }
    for (; i + kFrame <= count; i += kFrame)
        takeFrame(samples + i);
    partial_.assign(samples + i, samples + count);
}

void PhraseRecognizer::finish()
{
    if (inUtterance_ && loudFrames_ >= kLeastLoudFrames)
        decodeUtterance();
    inUtterance_ = false;
    utterance_.clear();
    utteranceLoud_.clear();
    leadIn_.clear();
    leadInLoud_.clear();
    partial_.clear();
    loudRun_ = quietRun_ = loudFrames_ = 0;
}

void PhraseRecognizer::takeFrame(const int16_t* frame)
{
    const double e = energy(frame);
    if (background_ < 0)
        background_ = e;
    const bool loud = e > kLoudRatio * std::max(background_, kLeastBackground);
    // The background follows quiet sound quickly down and slowly up, so that speech does not
    // raise it while it lasts.
    if (!loud)
        background_ = e < background_ ? 0.9 * background_ + 0.1 * e : 0.995 * background_ + 0.005 * e;
    loudRun_ = loud ? loudRun_ + 1 : 0;
    quietRun_ = loud ? 0 : quietRun_ + 1;
    if (!inUtterance_) {
        leadIn_.insert(leadIn_.end(), frame, frame + kFrame);
        leadInLoud_.push_back(loud);
        if (leadInLoud_.size() > size_t(kLeadInFrames + kStartFrames)) {
            leadIn_.erase(leadIn_.begin(), leadIn_.begin() + kFrame);
            leadInLoud_.erase(leadInLoud_.begin());
        }
        if (loudRun_ >= kStartFrames) {
            inUtterance_ = true;
            utterance_ = leadIn_;
            utteranceLoud_ = leadInLoud_;
            leadIn_.clear();
            leadInLoud_.clear();
            loudFrames_ = loudRun_;
        }
        return;
    }
    utterance_.insert(utterance_.end(), frame, frame + kFrame);
    utteranceLoud_.push_back(loud);
    if (loud)
        ++loudFrames_;
    if (quietRun_ >= kEndFrames || utterance_.size() >= kLongestUtterance) {
        if (loudFrames_ >= kLeastLoudFrames)
            decodeUtterance();
        inUtterance_ = false;
        utterance_.clear();
        utteranceLoud_.clear();
        loudFrames_ = 0;
    }
}

void PhraseRecognizer::decodeUtterance()
{
    ps_decoder_t* ps = decoder_->ps;
    // The phrase that fits best.
    ps_set_search(ps, "phrases");
    // Nothing heard before may change what this utterance is heard as. A new stream clears
    // the front end's noise estimate, which its noise removal and silence detection otherwise
    // carry on from the utterances before ("cancel", "animate" and others were heard or not by
    // the order they came in).
    if (ps_start_stream(ps) < 0 || ps_start_utt(ps) < 0)
        return;
    // Digital silence (exact zeros, as a muted or synthetic source gives) has no logarithm, so
    // about every fourth sample gets one step of noise, drawn the same way for every utterance.
    std::minstd_rand dither(1);
    for (int16_t& v : utterance_) {
        if (v < INT16_MAX && dither() % 4 == 0)
            ++v;
    }
    ps_process_raw(ps, utterance_.data(), utterance_.size(), FALSE, TRUE);
    ps_end_utt(ps);
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps, &score);
    const QString phrase = hyp ? QString::fromUtf8(hyp).simplified() : QString();
    if (phrase.isEmpty() || !phrases_.contains(phrase))
        return;
    // The frames the phrase's words span; silence and noise before, between and after them
    // are the decoder's fillers, whose names are bracketed.
    int first = -1;
    int last = -1;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        if (!word || word[0] == '<' || word[0] == '[' || word[0] == '(')
            continue;
        int start = 0;
        int end = 0;
        ps_seg_frames(seg, &start, &end);
        if (first < 0)
            first = start;
        last = end;
    }
    if (first < 0)
        return;
    int uncovered = 0;
    for (size_t i = 0; i < utteranceLoud_.size(); ++i) {
        if (utteranceLoud_[i] && (int(i) < first || int(i) > last))
            ++uncovered;
    }
    if (uncovered > kMostUncoveredFrames)
        return;
    if (handler_)
        handler_(phrase);
}
