/*
 * Turns sound into the 16 kHz mono 16-bit samples the recogniser takes, by two routes that share
 * resamplerFrom() and resampleInto(). A file is demuxed, decoded frame by frame, resampled and
 * handed to a callback, then the decoder and the resampler are flushed in that order. Captured
 * buffers go through one resampler that is kept between calls and rebuilt when the format, rate or
 * channel count changes. The FFmpeg objects sit in unique_ptrs, so a throw halfway through a file
 * still frees them.
 */
#include "Media/Speech/SpeechAudio.h"

#include "Media/AvPriming.h"
#include "Media/Speech/SpeechLog.h"
#include "Media/Speech/SphinxDecoder.h"
#include "Platform/Error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QFileInfo>

namespace {

QString averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void unreadable(const QString &path, const QString &why)
{
    throw VeltError(QStringLiteral("Velt couldn't read the audio."), QStringLiteral("%1: %2").arg(path, why));
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the parameter's
// own copy.
struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Resampler = std::unique_ptr<SwrContext, ResamplerCloser>;

// Answers null instead of throwing, so a file can fail with an error and a buffer can be dropped
// with a warning.
Resampler resamplerFrom(AVChannelLayout layout, AVSampleFormat format, int rate)
{
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext *context = nullptr;
    if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, SphinxDecoder::sampleRate, &layout, format, rate, 0,
                            nullptr)
            < 0
        || swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return Resampler(context);
}

// Converts `frames` frames (none: drains what the resampler holds) and appends the result.
int resampleInto(SwrContext *resampler, const uint8_t **input, int frames, QVector<qint16> &out)
{
    // An upper bound that counts what the resampler already holds as well as the new frames, with
    // 256 samples to spare.
    const int room = int(swr_get_out_samples(resampler, frames)) + 256;
    // Grows `out`, converts into the new tail, then cuts off what wasn't filled: with 100 samples
    // held, room for 600 and 320 made, the size goes 100, 700, 420. A negative result adds
    // nothing.
    const qsizetype at = out.size();
    out.resize(at + room);
    // Taken after the resize, which may move the data.
    auto *target = reinterpret_cast<uint8_t *>(out.data() + at);
    const int made = swr_convert(resampler, &target, room, input, frames);
    out.resize(at + std::max(made, 0));
    return made;
}

} // namespace

qsizetype PcmBuffer::frames() const
{
    // 3840 bytes of stereo f32 are 3840 / (4 * 2) = 480 frames; a partial frame at the end isn't
    // counted, and no channels gives 0 instead of a division by zero.
    const int bytes = format == SampleFormat::s16 ? 2 : 4;
    return channels > 0 ? data.size() / (bytes * channels) : 0;
}

// `take` runs on the calling thread, and its pointer holds good only during the call: the sample
// buffer is reused for the next frame.
void readSpeechAudio(const QString &path, const std::function<void(const qint16 *, qsizetype)> &take)
{
    if (!QFileInfo(path).isFile())
        unreadable(path, QStringLiteral("no such file"));
    AVFormatContext *opened = nullptr;
    if (const int error = avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr); error < 0)
        unreadable(path, averror(error));
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (const int error = avformat_find_stream_info(format.get(), nullptr); error < 0)
        unreadable(path, averror(error));
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        unreadable(path, QStringLiteral("no audio stream"));
    const AVCodecParameters *parameters = format->streams[stream]->codecpar;
    // The model was trained on 16 kHz speech: narrowband sound upsampled to it comes back as invented words.
    if (parameters->sample_rate < SphinxDecoder::sampleRate)
        unreadable(path, QStringLiteral("%1 Hz is below the model's 16000 Hz").arg(parameters->sample_rate));
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0)
        unreadable(path, QStringLiteral("no decoder"));
    if (const int error = avcodec_open2(decoder.get(), codec, nullptr); error < 0)
        unreadable(path, averror(error));
    Resampler resampler = resamplerFrom(decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate);
    if (!resampler)
        unreadable(path, QStringLiteral("no resampler for its format"));

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    QVector<qint16> samples;
    std::vector<const uint8_t *> planes;
    const AVRational timeBase = format->streams[stream]->time_base;
    // Receives until the decoder has no more to give; a negative answer covers both "needs another
    // packet" and the end of the stream.
    auto drainFrames = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            samples.clear();
            if (const int count = fromTimeZero(frame.get(), timeBase, planes); count > 0)
                resampleInto(resampler.get(), planes.data(), count, samples);
            av_frame_unref(frame.get());
            if (!samples.isEmpty())
                take(samples.constData(), samples.size());
        }
    };
    // Every read moves on through a finite file, and a damaged packet is skipped, so a bad file ends too.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drainFrames();
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that input has ended, so it gives up the frames it held
    // back. Those must pass through the resampler before its own tail is drained, or the last
    // sound would be lost.
    avcodec_send_packet(decoder.get(), nullptr);
    drainFrames();
    samples.clear();
    resampleInto(resampler.get(), nullptr, 0, samples);
    if (!samples.isEmpty())
        take(samples.constData(), samples.size());
}

// The converter with the format it was built for, which convert() compares with each buffer.
struct SpeechResampler::State {
    Resampler resampler;
    PcmBuffer::SampleFormat format = PcmBuffer::SampleFormat::s16;
    int rate = 0;
    int channels = 0;
};

SpeechResampler::SpeechResampler() : m_state(std::make_unique<State>()) {}

// Defined here because unique_ptr needs the complete State to delete it.
SpeechResampler::~SpeechResampler() = default;

void SpeechResampler::convert(const PcmBuffer &buffer, QVector<qint16> &out)
{
    State &state = *m_state;
    const qsizetype frames = buffer.frames();
    if (frames == 0 || buffer.sampleRate <= 0)
        return;
    // Keeping the converter carries its filter history from one buffer to the next, so their joins
    // stay smooth; samples it holds back come out with a later buffer.
    if (!state.resampler || state.format != buffer.format || state.rate != buffer.sampleRate
        || state.channels != buffer.channels) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, buffer.channels);
        state.resampler = resamplerFrom(layout, buffer.format == PcmBuffer::SampleFormat::s16 ? AV_SAMPLE_FMT_S16
                                                                                              : AV_SAMPLE_FMT_FLT,
                                        buffer.sampleRate);
        av_channel_layout_uninit(&layout);
        state.format = buffer.format;
        state.rate = buffer.sampleRate;
        state.channels = buffer.channels;
        if (!state.resampler) {
            qCWarning(lcSpeech) << "No converter for" << buffer.channels << "channels at" << buffer.sampleRate
                                << "Hz; the buffer is dropped";
            return;
        }
    }
    const auto *input = reinterpret_cast<const uint8_t *>(buffer.data.constData());
    resampleInto(state.resampler.get(), &input, int(frames), out);
}
