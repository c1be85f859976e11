#include "Media/Speech/SphinxDecoder.h"

#include "Media/Speech/DeviceSpeech.h"
#include "Media/Speech/SpeechTranscribing.h"
#include "Platform/Error.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <QByteArray>
#include <QStringList>

#include <utility>
#include <vector>

namespace {

constexpr qsizetype blockSamples = SphinxDecoder::sampleRate / 10;
constexpr double frameRate = 100; // the model's default frames a second

} // namespace

struct SphinxDecoder::State {
    ps_decoder_t *decoder = nullptr;
    qint64 fed = 0;          // samples since the stream began
    bool open = false;        // an utterance is begun
    bool inUtterance = false; // the voice detector has heard speech since the utterance began
    double speechFrom = 0;    // when it did
    std::vector<qint16> pending; // less than one block
    // The cepstral mean the model starts from. The decoder adapts it to the level of the speech it hears and
    // keeps it across streams: after a loud file a quiet one's words no longer fit the model, and a grammar,
    // which must match a whole phrase, finds none.
    std::vector<mfcc_t> startingMean;

    cmn_t *cepstralMean() const
    {
        feat_t *features = ps_get_feat(decoder);
        return features ? features->cmn_struct : nullptr;
    }

    ~State()
    {
        if (decoder)
            ps_free(decoder);
    }

    std::optional<Utterance> utterance() const
    {
        QStringList words;
        double start = 0;
        double end = 0;
        for (ps_seg_t *seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
            const std::optional<QString> word = spokenWord(ps_seg_word(seg));
            if (!word)
                continue;
            int first = 0;
            int last = 0;
            ps_seg_frames(seg, &first, &last);
            if (words.isEmpty())
                start = first / frameRate;
            end = (last + 1) / frameRate;
            words << *word;
        }
        const QString text = DeviceSpeech::tidy(words.join(u' '));
        if (text.isEmpty())
            return std::nullopt;
        return Utterance{start, end, text};
    }

    void check(int result, const char *call) const
    {
        if (result < 0)
            throw VeltError(QStringLiteral("Velt couldn't recognise the speech."),
                            QStringLiteral("pocketsphinx %1 failed (%2)").arg(QLatin1String(call)).arg(result));
    }

    std::optional<Utterance> endUtterance()
    {
        open = false;
        check(ps_end_utt(decoder), "end_utt");
        const bool heardSpeech = std::exchange(inUtterance, false);
        return heardSpeech ? utterance() : std::nullopt;
    }

    // One block: an utterance that ended with it, if it held words.
    std::optional<Utterance> process(const qint16 *samples, qsizetype count)
    {
        check(ps_process_raw(decoder, samples, size_t(count), FALSE, FALSE), "process_raw");
        fed += count;
        const bool speaking = ps_get_in_speech(decoder);
        if (speaking && !inUtterance) {
            inUtterance = true;
            speechFrom = double(fed - count) / sampleRate;
        }
        if (speaking || !inUtterance)
            return std::nullopt;
        std::optional<Utterance> ended = endUtterance();
        check(ps_start_utt(decoder), "start_utt");
        open = true;
        return ended;
    }
};

SphinxDecoder::SphinxDecoder(const SpeechModel &model) : m_state(std::make_unique<State>())
{
    if (!model.isPresent())
        throw VeltError(SpeechProblems::languageUnavailable(),
                        QStringLiteral("no speech model at %1").arg(model.acousticModel));
    const QByteArray hmm = model.acousticModel.toLocal8Bit();
    const QByteArray dict = model.dictionary.toLocal8Bit();
    const bool grammar = !model.grammar.isEmpty();
    const QByteArray words = (grammar ? model.grammar : model.languageModel).toLocal8Bit();
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                   grammar ? "-jsgf" : "-lm", words.constData(), "-logfn", "/dev/null", nullptr);
    if (config)
        m_state->decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder keeps its own reference
    if (!m_state->decoder)
        throw VeltError(SpeechProblems::languageUnavailable(),
                        QStringLiteral("pocketsphinx couldn't load the model at %1").arg(model.acousticModel));
    if (cmn_t *mean = m_state->cepstralMean()) {
        m_state->startingMean.resize(size_t(mean->veclen));
        cmn_live_get(mean, m_state->startingMean.data());
    }
}

SphinxDecoder::~SphinxDecoder() = default;

void SphinxDecoder::startStream()
{
    State &state = *m_state;
    if (state.open)
        state.endUtterance();
    state.fed = 0;
    state.pending.clear();
    // Each stream is heard as by a fresh decoder, whatever level the one before had.
    if (cmn_t *mean = state.cepstralMean(); mean && !state.startingMean.empty())
        cmn_live_set(mean, state.startingMean.data());
    // Times in the word segments count from here, and the noise level is learned afresh.
    state.check(ps_start_stream(state.decoder), "start_stream");
    state.check(ps_start_utt(state.decoder), "start_utt");
    state.open = true;
}

QVector<SphinxDecoder::Utterance> SphinxDecoder::feed(const qint16 *samples, qsizetype count)
{
    QVector<Utterance> ended;
    auto take = [&](const qint16 *block) {
        if (std::optional<Utterance> utterance = m_state->process(block, blockSamples))
            ended.append(*utterance);
    };
    std::vector<qint16> &pending = m_state->pending;
    if (!pending.empty()) {
        const qsizetype fill = std::min(count, blockSamples - qsizetype(pending.size()));
        pending.insert(pending.end(), samples, samples + fill);
        samples += fill;
        count -= fill;
        if (qsizetype(pending.size()) < blockSamples)
            return ended;
        take(pending.data());
        pending.clear();
    }
    for (; count >= blockSamples; samples += blockSamples, count -= blockSamples)
        take(samples);
    pending.insert(pending.end(), samples, samples + count);
    return ended;
}

std::optional<SphinxDecoder::Utterance> SphinxDecoder::endStream()
{
    State &state = *m_state;
    if (!state.pending.empty()) {
        state.check(ps_process_raw(state.decoder, state.pending.data(), size_t(state.pending.size()), FALSE,
                                   FALSE),
                    "process_raw");
        state.fed += qsizetype(state.pending.size());
        state.pending.clear();
    }
    return state.open ? state.endUtterance() : std::nullopt;
}

std::optional<SphinxDecoder::Utterance> SphinxDecoder::partial() const
{
    if (!m_state->inUtterance)
        return std::nullopt;
    const char *hypothesis = ps_get_hyp(m_state->decoder, nullptr);
    QStringList words;
    for (const QString &word : QString::fromUtf8(hypothesis ? hypothesis : "").split(u' ', Qt::SkipEmptyParts)) {
        if (std::optional<QString> spoken = spokenWord(word.toUtf8().constData()))
            words << *spoken;
    }
    if (words.isEmpty())
        return std::nullopt;
    return Utterance{m_state->speechFrom, heard(), words.join(u' ')};
}

double SphinxDecoder::heard() const
{
    return double(m_state->fed + qsizetype(m_state->pending.size())) / sampleRate;
}

std::optional<QString> SphinxDecoder::spokenWord(const char *word)
{
    QString text = QString::fromUtf8(word ? word : "").trimmed();
    // Silences and the sentence marks are in angle brackets; the model's noises in square ones or pluses.
    if (text.isEmpty() || text.startsWith(u'<') || text.startsWith(u'[') || text.startsWith(u'+'))
        return std::nullopt;
    const qsizetype mark = text.indexOf(u'(');
    if (mark > 0 && text.endsWith(u')'))
        text.truncate(mark);
    return text;
}
