#include "Media/AudioFiles.h"

#include "Media/AvPriming.h"
#include "Media/AvText.h"
#include "Media/MediaLog.h"
#include "Media/RecordingError.h"
#include "Platform/FileOps.h"
#include "Platform/WorkPool.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// The chunks' own format, so that a mix or a kept recording sounds as its chunks did.
constexpr int kRate = 32000;
constexpr int kBitRate = 48000;
// An input is a regular file, so its reads don't wait on anyone; this only cuts a read of a stalled disk short
// (it bounds each read, not the whole file, which a busy machine may take long to decode).
constexpr auto kInputBound = std::chrono::minutes(1);
// No meeting's file holds more; a demuxer that never reaches its end stops here.
constexpr qint64 kMostSamples = qint64(kRate) * 12 * 3600;

const AVChannelLayout kMono = AV_CHANNEL_LAYOUT_MONO;

using Sink = std::function<void(const float *samples, int count)>;
using SteadyClock = std::chrono::steady_clock;

// FFmpeg passes a system call's failure on as its negated errno; its own codes are tags far beyond.
int errnoOf(int avError) { return avError < 0 && avError > -4096 ? -avError : 0; }

int pastDeadline(void *deadline) { return SteadyClock::now() > *static_cast<SteadyClock::time_point *>(deadline) ? 1 : 0; }

// One input file open as audio: its container, its decoder and the resampler to the chunks' format.
class Input {
public:
    ~Input()
    {
        swr_free(&m_swr);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
    }

    // Opens the container and finds its audio; false for anything that isn't a regular file holding audio.
    bool open(const QString &path)
    {
        struct stat info;
        const QByteArray name = QFile::encodeName(path);
        if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
            return false;
        m_deadline = SteadyClock::now() + kInputBound;
        m_format = avformat_alloc_context();
        if (!m_format)
            return false;
        m_format->interrupt_callback = {pastDeadline, &m_deadline};
        if (avformat_open_input(&m_format, name.constData(), nullptr, nullptr) < 0)
            return false; // frees the context
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            return false;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &m_decoder, 0);
        return m_stream >= 0;
    }

    std::optional<double> seconds() const
    {
        const AVStream *stream = m_format->streams[m_stream];
        // A fragmented file counts its priming, which starts before zero, in its duration; it is never heard.
        const double priming = stream->start_time != AV_NOPTS_VALUE && stream->start_time < 0
                                   ? double(-stream->start_time) * av_q2d(stream->time_base)
                                   : 0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return double(stream->duration) * av_q2d(stream->time_base) - priming;
        if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            return double(m_format->duration) / AV_TIME_BASE - priming;
        return std::nullopt;
    }

    // Hands the decoded audio to `sink` as 32 kHz mono floats; returns how many samples it handed. A damaged
    // packet is passed over, a read that fails ends the file there.
    qint64 decode(const Sink &sink)
    {
        m_codec = avcodec_alloc_context3(m_decoder);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_codec || !m_packet || !m_frame ||
            avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0 ||
            avcodec_open2(m_codec, m_decoder, nullptr) < 0)
            return 0;
        // A fragmented file's last frame comes decoded whole; where the file marks its priming (a plain file cuts
        // both ends itself), its length as the container states it is where its sound ends.
        const AVStream *stream = m_format->streams[m_stream];
        if (const auto length = seconds(); length && stream->start_time != AV_NOPTS_VALUE && stream->start_time < 0)
            m_end = qint64(std::llround(*length * kRate));
        while (m_delivered < std::min(kMostSamples, m_end)) {
            m_deadline = SteadyClock::now() + kInputBound;
            if (av_read_frame(m_format, m_packet) < 0)
                break;
            if (m_packet->stream_index == m_stream && avcodec_send_packet(m_codec, m_packet) >= 0)
                receive(sink);
            av_packet_unref(m_packet);
        }
        if (avcodec_send_packet(m_codec, nullptr) >= 0)
            receive(sink);
        if (m_swr) {
            while (true) {
                const int count = convert(nullptr, 0);
                if (count <= 0)
                    break;
                deliver(sink, count);
            }
        }
        return m_delivered;
    }

private:
    void receive(const Sink &sink)
    {
        while (avcodec_receive_frame(m_codec, m_frame) >= 0) {
            const int count = fromTimeZero(m_frame, m_format->streams[m_stream]->time_base, m_planes);
            if (count > 0 && (m_swr || startResampler()))
                deliver(sink, convert(m_planes.data(), count));
            av_frame_unref(m_frame);
        }
    }

    bool startResampler()
    {
        AVChannelLayout in{};
        if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || m_frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(1, m_frame->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &m_frame->ch_layout);
        AVChannelLayout mono = kMono; // FFmpeg 5.1 takes it as not const
        const int made = swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_FLT, kRate, &in,
                                             AVSampleFormat(m_frame->format), m_frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (made < 0 || swr_init(m_swr) < 0) {
            swr_free(&m_swr);
            return false;
        }
        return true;
    }

    int convert(const uint8_t **in, int count)
    {
        const int room = swr_get_out_samples(m_swr, count);
        if (room <= 0)
            return 0;
        m_out.resize(size_t(room));
        auto *out = reinterpret_cast<uint8_t *>(m_out.data());
        return swr_convert(m_swr, &out, room, in, count);
    }

    void deliver(const Sink &sink, int count)
    {
        count = int(std::min<qint64>(count, m_end - m_delivered));
        if (count <= 0)
            return;
        sink(m_out.data(), count);
        m_delivered += count;
    }

    AVFormatContext *m_format = nullptr;
    const AVCodec *m_decoder = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_swr = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    SteadyClock::time_point m_deadline;
    std::vector<float> m_out;
    std::vector<const uint8_t *> m_planes;
    qint64 m_delivered = 0;
    qint64 m_end = std::numeric_limits<qint64>::max(); // samples
};

// The joined audio, encoded as the chunks are into a temporary file beside the output, and put in the
// output's place only once complete and synced; gone again when it never got there. Its hidden name is no
// chunk's, and it ends in ".m4a" for the muxer.
class Output {
public:
    explicit Output(QString to) : m_to(std::move(to)) {}

    // Throws; what it made is undone by the destructor.
    void open()
    {
        const QFileInfo target(m_to);
        m_temporary = target.path() + QStringLiteral("/.") + target.fileName() + u'.' +
                      QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp.m4a");
        const QByteArray name = QFile::encodeName(m_temporary);
        const AVCodec *aac = avcodec_find_encoder_by_name("aac");
        if (!aac || avformat_alloc_output_context2(&m_format, nullptr, "ipod", name.constData()) < 0 || !m_format)
            throw RecordingError::unavailable(RecordingError::couldNotPrepareAudio(), QStringLiteral("no aac or ipod"));
        m_stream = avformat_new_stream(m_format, nullptr);
        m_codec = avcodec_alloc_context3(aac);
        m_packet = av_packet_alloc();
        if (!m_stream || !m_codec || !m_packet)
            throw RecordingError::unavailable(RecordingError::couldNotPrepareAudio(), QStringLiteral("out of memory"));
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = kRate;
        av_channel_layout_copy(&m_codec->ch_layout, &kMono);
        m_codec->bit_rate = kBitRate;
        m_codec->time_base = {1, kRate};
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(m_codec, aac, nullptr), "avcodec_open2 (aac)", true);
        check(avcodec_parameters_from_context(m_stream->codecpar, m_codec), "avcodec_parameters_from_context", true);
        m_stream->time_base = m_codec->time_base;
        // A meeting's audio is for its owner alone: the file is made 0600 before the muxer opens it, since
        // FFmpeg creates files 0666 less the umask and keeps the mode of one that exists.
        const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made < 0)
            fail(errno, "open (temporary file)");
        ::close(made);
        m_opened = true;
        check(avio_open(&m_format->pb, name.constData(), AVIO_FLAG_WRITE), "avio_open");
        check(avformat_write_header(m_format, nullptr), "avformat_write_header");
    }

    ~Output()
    {
        if (m_format && m_format->pb)
            avio_closep(&m_format->pb);
        if (m_opened && !m_placed)
            ::unlink(QFile::encodeName(m_temporary).constData());
        avformat_free_context(m_format);
        avcodec_free_context(&m_codec);
        av_packet_free(&m_packet);
    }

    void feed(const float *samples, qint64 count)
    {
        m_pending.insert(m_pending.end(), samples, samples + count);
        const size_t frame = size_t(m_codec->frame_size);
        size_t used = 0;
        while (m_pending.size() - used >= frame) {
            encode(m_pending.data() + used, int(frame));
            used += frame;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(used));
    }

    // Encodes what is left, closes the file, syncs it and renames it over the output.
    void finish()
    {
        if (!m_pending.empty())
            encode(m_pending.data(), int(m_pending.size()));
        check(avcodec_send_frame(m_codec, nullptr), "avcodec_send_frame (end)");
        drain();
        check(av_write_trailer(m_format), "av_write_trailer");
        check(avio_closep(&m_format->pb), "avio_close");

        FileOps::Calls &calls = FileOps::calls();
        const QByteArray temporary = QFile::encodeName(m_temporary);
        const int fd = calls.open(temporary.constData(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0)
            fail(errno, "open (to sync)");
        if (calls.fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
            const int error = errno;
            ::close(fd);
            fail(error, "fsync");
        }
        ::close(fd);
        if (calls.rename(temporary.constData(), QFile::encodeName(m_to).constData()) != 0)
            fail(errno, "rename (temporary file over)");
        m_placed = true;
        const QString folder = QFileInfo(m_to).path();
        if (const int error = FileOps::syncFolder(folder))
            qCWarning(lcMedia).noquote() << errnoDetails("fsync (folder)", folder, error);
    }

private:
    void encode(const float *samples, int count)
    {
        AVFrame *frame = av_frame_alloc();
        const auto freed = qScopeGuard([&] { av_frame_free(&frame); });
        if (!frame)
            fail(ENOMEM, "av_frame_alloc");
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &kMono);
        frame->pts = m_samples;
        check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
        std::copy(samples, samples + count, reinterpret_cast<float *>(frame->data[0]));
        m_samples += count;
        check(avcodec_send_frame(m_codec, frame), "avcodec_send_frame");
        drain();
    }

    void drain()
    {
        while (true) {
            const int got = avcodec_receive_packet(m_codec, m_packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            check(got, "avcodec_receive_packet");
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            check(av_interleaved_write_frame(m_format, m_packet), "av_interleaved_write_frame");
        }
    }

    void check(int result, const char *call, bool preparing = false)
    {
        if (result >= 0)
            return;
        if (const int error = errnoOf(result); error && !preparing)
            fail(error, call);
        throw RecordingError::unavailable(RecordingError::couldNotPrepareAudio(),
                                          QLatin1String(call) + u' ' + m_to + QStringLiteral(": ") + avText(result));
    }

    [[noreturn]] void fail(int error, const char *call)
    {
        throw RecordingError::unavailable(QStringLiteral("Velt couldn't save \u201C") + QFileInfo(m_to).fileName() +
                                              QStringLiteral("\u201D: ") + errnoReason(error) + u'.',
                                          errnoDetails(call, m_to, error));
    }

    QString m_to;
    QString m_temporary;
    AVFormatContext *m_format = nullptr;
    AVStream *m_stream = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVPacket *m_packet = nullptr;
    std::vector<float> m_pending;
    qint64 m_samples = 0;
    bool m_opened = false;
    bool m_placed = false;
};

qint64 decodeInto(const QString &file, const Sink &sink)
{
    Input input;
    const qint64 samples = input.open(file) ? input.decode(sink) : 0;
    if (samples == 0)
        qCInfo(lcMedia).noquote() << "left out of a join, no audio in" << file;
    return samples;
}

void composeNow(const QStringList &files, const QString &to, bool sequential)
{
    std::unique_ptr<Output> output;
    const auto opened = [&]() -> Output & {
        if (!output) {
            output = std::make_unique<Output>(to);
            output->open();
        }
        return *output;
    };
    if (sequential) {
        for (const QString &file : files)
            decodeInto(file, [&](const float *samples, int count) { opened().feed(samples, count); });
    } else {
        // Summed as they are: each side keeps its own level, as both were heard.
        std::vector<float> mix;
        for (const QString &file : files) {
            size_t at = 0;
            decodeInto(file, [&](const float *samples, int count) {
                if (mix.size() < at + size_t(count))
                    mix.resize(at + size_t(count), 0.0f);
                for (int i = 0; i < count; ++i)
                    mix[at + size_t(i)] += samples[i];
                at += size_t(count);
            });
        }
        if (!mix.empty()) {
            for (float &sample : mix)
                sample = std::clamp(sample, -1.0f, 1.0f);
            opened().feed(mix.data(), qint64(mix.size()));
        }
    }
    if (!output)
        throw RecordingError::unavailable(RecordingError::noAudioToSave());
    output->finish();
}

} // namespace

QFuture<void> AudioFiles::compose(const QStringList &files, const QString &to, bool sequential)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    workPool().start([promise, files, to, sequential] {
        try {
            composeNow(files, to, sequential);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

std::optional<double> AudioFiles::duration(const QString &file)
{
    Input input;
    return input.open(file) ? input.seconds() : std::nullopt;
}
