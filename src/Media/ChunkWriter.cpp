/*
 * Turns captured float buffers into encoded chunk files and keeps sound meters beside them. A
 * buffer is metered under a lock on the caller's thread, then its copy is queued; on the queue's
 * thread it passes through the resampler, a FIFO that cuts it into encoder-sized frames, the
 * encoder, the muxer and finally the write callback. Rotation goes through the same queue, so
 * buffers queued before it land in the old file and later ones in the new. The first error in a
 * file latches its failed flag, which stops further encoding and makes closing delete the file.
 */
#include "Media/ChunkWriter.h"

#include "Media/AvText.h"
#include "Media/MediaLog.h"
#include "Platform/Clock.h"
#include "Platform/FileOps.h"

#include <QFileInfo>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr float loudLevel = 0.01f;
constexpr qint64 levelFreshMs = 500;
constexpr int ioBufferSize = 64 * 1024;
constexpr int64_t fragmentMicroseconds = 1000000;

// One open chunk file: the encoder, its muxer writing through the file calls' seam, and the converter from
// whatever the server delivers to the chunk format. Lives on the writer's thread only.
class ChunkFile {
public:
    ~ChunkFile() { release(); }

    // Acquires everything in dependency order and returns at the first failure without cleaning
    // up: close() or the destructor releases whatever was made so far. m_open is set only after
    // the last step, so append() ignores a half-built file.
    bool open(const QString &path)
    {
        // Stored before anything can fail, because the log lines and the unlink in close() need
        // it.
        m_path = path;
        const QByteArray native = QFile::encodeName(path);
        // An existing file of this name is emptied, only the owner may read the new one, and child
        // processes started with exec don't inherit the descriptor.
        m_fd = FileOps::calls().open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return fail("open", errno);
        if (avformat_alloc_output_context2(&m_format, nullptr, "ipod", native.constData()) < 0 || !m_format)
            return fail("avformat_alloc_output_context2", 0);
        const AVCodec *codec = avcodec_find_encoder_by_name("aac");
        m_codec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_codec)
            return fail("avcodec_find_encoder_by_name aac", 0);
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = ChunkFormat::sampleRate;
        av_channel_layout_default(&m_codec->ch_layout, ChunkFormat::channels);
        m_codec->bit_rate = ChunkFormat::bitRate;
        // One tick is one sample, so a frame's pts is simply the count of samples encoded before
        // it.
        m_codec->time_base = AVRational{1, ChunkFormat::sampleRate};
        // Must be decided before avcodec_open2: with this flag the encoder puts its setup data in
        // extradata, for the container's header, instead of in the packets.
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int code = avcodec_open2(m_codec, codec, nullptr); code < 0)
            return fail("avcodec_open2", 0, code);
        m_stream = avformat_new_stream(m_format, nullptr);
        // Copied only after the encoder is open, since opening it fills in the extradata the muxer
        // needs.
        if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_codec) < 0)
            return fail("avformat_new_stream", 0);
        // Only a proposal: avformat_write_header may pick another time base, which is why send()
        // rescales each packet.
        m_stream->time_base = m_codec->time_base;
        auto *buffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
        m_io = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &ChunkFile::writePacket, &ChunkFile::seek);
        if (!m_io) {
            // m_io takes charge of the buffer only when it was created, so here it still has to be
            // freed by hand.
            av_free(buffer);
            return fail("avio_alloc_context", 0);
        }
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // A plain .m4a is readable only once closed: its index goes at the end. In fragments the file reads up to
        // its last whole fragment at any moment, so a crash loses at most the second being gathered. The index
        // waits for the first fragment so that it can carry the edit list that hides the encoder's priming.
        AVDictionary *options = nullptr;
        av_dict_set(&options, "movflags", "+empty_moov+delay_moov+default_base_moof", 0);
        av_dict_set_int(&options, "frag_duration", fragmentMicroseconds, 0);
        av_dict_set_int(&options, "use_editlist", 1, 0);
        const int code = avformat_write_header(m_format, &options);
        av_dict_free(&options);
        if (code < 0)
            return fail("avformat_write_header", 0, code);
        // frame_size is known only once the encoder is open. Four frames is just the starting
        // room; av_audio_fifo_write enlarges the FIFO when a buffer needs more.
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, ChunkFormat::channels, m_codec->frame_size * 4);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_fifo || !m_frame || !m_packet)
            return fail("av_frame_alloc", ENOMEM);
        m_open = true;
        return true;
    }

    // Takes interleaved floats, with `frames` counted per channel. Input that can't be converted
    // is dropped without failing the file, and samples short of a whole encoder frame stay in the
    // FIFO for the next call.
    void append(const float *samples, int frames, int channels, int rate)
    {
        if (!m_open || m_failed || frames <= 0 || channels <= 0 || rate <= 0)
            return;
        if (!converterFor(channels, rate))
            return;
        convert(reinterpret_cast<const uint8_t *>(samples), frames);
        encodeWhole(false);
    }

    // Ends the file. Answers it when it holds audio and reached the disk; otherwise deletes it.
    std::optional<ChunkWriter::Closed> close()
    {
        if (m_open && !m_failed) {
            // The order matters: the resampler's tail goes into the FIFO, the FIFO's rest into the
            // encoder, the encoder's delayed packets into the muxer, and only then can the trailer
            // end the file. m_swr is null when no input was ever converted.
            if (m_swr)
                convert(nullptr, 0);
            encodeWhole(true);
            flushEncoder();
            if (!m_failed) {
                if (int code = av_write_trailer(m_format); code < 0)
                    fail("av_write_trailer", 0, code);
                avio_flush(m_io);
                // avio_flush returns nothing, so a failed write shows only in the context's error
                // field.
                if (m_io->error < 0 && !m_failed)
                    fail("avio_flush", 0, m_io->error);
            }
        }
        // Has to come before release(), which closes the descriptor. A file that will be deleted
        // anyway is not synced.
        if (m_fd >= 0 && !m_failed && m_encoded > 0 && FileOps::calls().fsync(m_fd) != 0)
            fail("fsync", errno);
        // Worked out before release(), which clears m_open.
        const bool kept = m_open && !m_failed && m_encoded > 0;
        const qint64 encoded = m_encoded;
        release();
        if (!kept) {
            if (!m_path.isEmpty())
                ::unlink(QFile::encodeName(m_path).constData());
            return std::nullopt;
        }
        // Syncing the file does not cover its directory entry, so the folder is synced as well. A
        // failure here is only logged, and the chunk is still answered.
        const QString folder = QFileInfo(m_path).absolutePath();
        if (int error = FileOps::syncFolder(folder); error != 0)
            qCWarning(lcMedia).noquote() << "A chunk's folder could not be synced:" << errnoDetails("fsync", folder, error);
        // m_encoded counts real samples at the output rate: 1,920,000 of them give 60 seconds.
        return ChunkWriter::Closed{m_path, double(encoded) / ChunkFormat::sampleRate};
    }

private:
    // Returns false so that open() can leave in one statement. Only the first failure is logged;
    // later ones usually follow from it. A nonzero avCode selects FFmpeg's error text over
    // errno's.
    bool fail(const char *call, int errorNumber, int avCode = 0)
    {
        if (!m_failed)
            qCWarning(lcMedia).noquote() << "A chunk file is left out:"
                                         << (avCode ? QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(call), m_path, avText(avCode))
                                                    : errnoDetails(call, m_path, errorNumber));
        m_failed = true;
        return false;
    }

    // The muxer's output callback. A write may take only part of the data, so it loops: of 65,536
    // bytes with 40,000 taken, the next round starts at offset 40,000 with 25,536 left.
    static int writePacket(void *opaque, uint8_t *data, int size)
    {
        auto *self = static_cast<ChunkFile *>(opaque);
        int left = size;
        while (left > 0) {
            const ssize_t n = FileOps::calls().write(self->m_fd, data + (size - left), size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of zero bytes sets no errno and would loop forever, so it counts as an
                // I/O error.
                const int error = n < 0 ? errno : EIO;
                self->fail("write", error);
                return AVERROR(error);
            }
            left -= int(n);
        }
        return size;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<ChunkFile *>(opaque);
        // FFmpeg uses this value of whence to ask for the file's size; the position must not move.
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(self->m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // The converter for this input, kept while the input stays the same; a new default device may bring
    // another rate or channel count, and what the old converter still held goes out first.
    bool converterFor(int channels, int rate)
    {
        if (m_swr && channels == m_inChannels && rate == m_inRate)
            return true;
        if (m_swr) {
            // With null input the resampler gives up the samples it still holds; freeing it first
            // would cut them off the end of the old input.
            convert(nullptr, 0);
            swr_free(&m_swr);
        }
        AVChannelLayout in, out;
        av_channel_layout_default(&in, channels);
        av_channel_layout_default(&out, ChunkFormat::channels);
        const int code = swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_FLTP, ChunkFormat::sampleRate, &in,
                                             AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
        if (code < 0 || swr_init(m_swr) < 0) {
            // Leaves m_swr null, so the next buffer tries to build a converter again.
            swr_free(&m_swr);
            qCWarning(lcMedia).noquote() << "Sound of" << channels << "channels at" << rate << "Hz can't be converted; it is left out.";
            return false;
        }
        m_inChannels = channels;
        m_inRate = rate;
        return true;
    }

    void convert(const uint8_t *input, int frames)
    {
        // The count is an upper bound that includes samples buffered inside the resampler;
        // swr_convert returns how many it really made.
        const int capacity = swr_get_out_samples(m_swr, frames) + 256;
        if (capacity <= 0)
            return;
        m_converted.resize(size_t(capacity));
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(m_converted.data())};
        const uint8_t *in[1] = {input};
        const int made = swr_convert(m_swr, out, capacity, input ? in : nullptr, frames);
        if (made > 0)
            av_audio_fifo_write(m_fifo, reinterpret_cast<void **>(out), made);
    }

    // Feeds the encoder whole frames, plus a shorter last one when includingRest is set. With a
    // frame size of 1024 and 2,500 samples waiting, `false` sends two frames and keeps 452; `true`
    // then sends those 452 with pts 2048, and m_encoded ends at 2,500. The short frame may only be
    // the file's last.
    void encodeWhole(bool includingRest)
    {
        const int frameSize = m_codec->frame_size;
        while (!m_failed && (av_audio_fifo_size(m_fifo) >= frameSize || (includingRest && av_audio_fifo_size(m_fifo) > 0))) {
            const int count = std::min(frameSize, av_audio_fifo_size(m_fifo));
            av_frame_unref(m_frame);
            m_frame->nb_samples = count;
            m_frame->format = AV_SAMPLE_FMT_FLTP;
            m_frame->sample_rate = ChunkFormat::sampleRate;
            av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
            if (av_frame_get_buffer(m_frame, 0) < 0) {
                fail("av_frame_get_buffer", ENOMEM);
                return;
            }
            av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_frame->data), count);
            m_frame->pts = m_encoded;
            m_encoded += count;
            send(m_frame);
        }
    }

    void flushEncoder()
    {
        // A null frame puts the encoder into draining: it hands out its delayed packets and
        // accepts no more input.
        if (!m_failed)
            send(nullptr);
    }

    void send(AVFrame *frame)
    {
        if (int code = avcodec_send_frame(m_codec, frame); code < 0) {
            fail("avcodec_send_frame", 0, code);
            return;
        }
        while (true) {
            const int code = avcodec_receive_packet(m_codec, m_packet);
            // EAGAIN means the encoder wants another frame first, AVERROR_EOF that draining is
            // complete; neither is a failure.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            if (code < 0) {
                fail("avcodec_receive_packet", 0, code);
                return;
            }
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            // When the cause was a failed disk write, writePacket has already reported it with the
            // errno.
            if (int written = av_interleaved_write_frame(m_format, m_packet); written < 0 && !m_failed)
                fail("av_interleaved_write_frame", 0, written);
            av_packet_unref(m_packet);
            // A fragment the muxer just finished would otherwise wait in the I/O buffer for more; handed to the
            // kernel it outlives the process, whatever kills it. Nothing waiting makes this no call at all.
            avio_flush(m_io);
            if (m_io->error < 0 && !m_failed)
                fail("avio_flush", 0, m_io->error);
            if (m_failed)
                return;
        }
    }

    // Can run twice, from close() and again from the destructor, so each pointer and the
    // descriptor is reset once freed. m_stream belongs to m_format and goes with it.
    void release()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        if (m_fifo) {
            av_audio_fifo_free(m_fifo);
            m_fifo = nullptr;
        }
        swr_free(&m_swr);
        avcodec_free_context(&m_codec);
        if (m_format) {
            m_format->pb = nullptr;
            avformat_free_context(m_format);
            m_format = nullptr;
        }
        if (m_io) {
            // Freed through the context, not the pointer from open(), because FFmpeg may have
            // replaced the buffer; avio_context_free leaves it alone.
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_open = false;
    }

    QString m_path;
    int m_fd = -1;
    bool m_open = false;
    // Never cleared: a failed file stays failed until it is closed.
    bool m_failed = false;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVIOContext *m_io = nullptr;
    SwrContext *m_swr = nullptr;
    // The input format m_swr was built for, compared with each new buffer's.
    int m_inChannels = 0;
    int m_inRate = 0;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    std::vector<float> m_converted;
    qint64 m_encoded = 0;
};

} // namespace

struct ChunkWriter::State {
    Clock &clock;
    QThreadPool queue; // one thread: the file's work in the order it was asked for

    // Guards the four meter fields below, which the capture's thread writes while others read
    // them.
    mutable QMutex meterLock;
    QDateTime lastSound;
    std::optional<QDateTime> lastBuffer;
    float lastLevel = 0;
    double speech = 0;

    // Touched only by tasks on `queue`.
    std::unique_ptr<ChunkFile> file;

    explicit State(Clock &c) : clock(c), lastSound(c.now()) {}
};

ChunkWriter::ChunkWriter(Clock &clock, const QString &name) : m(std::make_unique<State>(clock))
{
    m->queue.setMaxThreadCount(1);
    m->queue.setObjectName(name);
    // The encoder's own chatter ("Qavg: …") would fill the log every minute; real failures are ours to log.
    av_log_set_level(AV_LOG_ERROR);
}

ChunkWriter::~ChunkWriter()
{
    // A file still open at this point was never handed over; it is closed like any other.
    m->queue.start([state = m.get()] {
        if (state->file)
            state->file->close();
        state->file.reset();
    });
    // The queued tasks hold a bare pointer to the state, so they must all finish before it is
    // destroyed.
    m->queue.waitForDone();
}

bool ChunkWriter::hasSound(const AudioBuffer &buffer)
{
    if (buffer.channels <= 0 || !buffer.samples)
        return false;
    const qint64 count = buffer.frames * buffer.channels;
    for (qint64 i = 0; i < count; ++i)
        if (buffer.samples[i] != 0.0f)
            return true;
    return false;
}

float ChunkWriter::level(const AudioBuffer &buffer)
{
    if (!buffer.samples || buffer.frames <= 0 || buffer.channels <= 0)
        return 0;
    double sum = 0;
    for (qint64 i = 0; i < buffer.frames; ++i) {
        // Samples are interleaved, so stepping by the channel count stays on the first channel.
        // Stereo 0.3, x, 0.4, y gives sqrt((0.09 + 0.16) / 2), about 0.35.
        const double s = buffer.samples[i * buffer.channels];
        sum += s * s;
    }
    return float(std::sqrt(sum / double(buffer.frames)));
}

void ChunkWriter::write(const AudioBuffer &buffer)
{
    const bool sound = hasSound(buffer);
    const float bufferLevel = sound ? level(buffer) : 0.0f;
    const QDateTime now = m->clock.now();
    {
        QMutexLocker locker(&m->meterLock);
        if (sound)
            m->lastSound = now;
        m->lastLevel = bufferLevel;
        m->lastBuffer = now;
        // The whole buffer counts or none of it: 480 frames at 48,000 Hz above the threshold add
        // 0.01 seconds.
        if (bufferLevel > loudLevel && buffer.sampleRate > 0)
            m->speech += double(buffer.frames) / buffer.sampleRate;
    }
    if (buffer.frames <= 0 || buffer.channels <= 0 || !buffer.samples)
        return;
    // The task runs later on another thread, so it gets samples of its own.
    std::vector<float> copy(buffer.samples, buffer.samples + buffer.frames * buffer.channels);
    m->queue.start([state = m.get(), copy = std::move(copy), channels = buffer.channels, rate = buffer.sampleRate] {
        if (state->file)
            state->file->append(copy.data(), int(copy.size() / size_t(channels)), channels, rate);
    });
}

QFuture<std::optional<ChunkWriter::Closed>> ChunkWriter::rotate(const std::optional<QString> &next)
{
    // QPromise can't be copied; the shared pointer lets the task keep it alive until it has
    // answered.
    auto promise = std::make_shared<QPromise<std::optional<Closed>>>();
    promise->start();
    QFuture<std::optional<Closed>> future = promise->future();
    m->queue.start([state = m.get(), promise, next] {
        std::optional<Closed> closed;
        if (state->file)
            closed = state->file->close();
        state->file.reset();
        if (next) {
            auto file = std::make_unique<ChunkFile>();
            // A file that can't be made leaves the side without one until the next rotation; the failure
            // is logged and the empty file removed when that rotation closes it.
            file->open(*next);
            state->file = std::move(file);
        }
        promise->addResult(closed);
        promise->finish();
    });
    return future;
}

float ChunkWriter::currentLevel() const
{
    const QDateTime now = m->clock.now();
    QMutexLocker locker(&m->meterLock);
    // A level 499 ms old is still reported, one of 500 ms reads as 0.
    if (!m->lastBuffer || m->lastBuffer->msecsTo(now) >= levelFreshMs)
        return 0;
    return m->lastLevel;
}

QDateTime ChunkWriter::lastSound() const
{
    QMutexLocker locker(&m->meterLock);
    return m->lastSound;
}

double ChunkWriter::speech() const
{
    QMutexLocker locker(&m->meterLock);
    return m->speech;
}
