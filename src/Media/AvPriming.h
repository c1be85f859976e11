#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstdint>
#include <vector>

// The encoder's priming: the samples an AAC encoder puts before the sound. A closed plain .m4a has the demuxer
// skip them; in a fragmented one (the chunks) they come decoded with times before zero, which the edit list
// set. Only the media layer's .cpp files include this: FFmpeg's headers stay out of the layers above.
// Thread: any. Failure: none.

// Points `planes` at the decoded `frame`'s samples from time zero on and answers how many there are: all of
// them for a frame at or after zero or without a time, none for one wholly before.
inline int fromTimeZero(const AVFrame *frame, AVRational timeBase, std::vector<const uint8_t *> &planes)
{
    int skip = 0;
    if (frame->pts != AV_NOPTS_VALUE && frame->pts < 0 && frame->sample_rate > 0)
        skip = int(std::min<int64_t>(frame->nb_samples, av_rescale_q(-frame->pts, timeBase, AVRational{1, frame->sample_rate})));
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    const int count = planar ? channels : 1;
    const int step = av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    planes.resize(size_t(std::max(count, 1)));
    for (int i = 0; i < count; ++i)
        planes[size_t(i)] = frame->extended_data[i] + size_t(skip) * size_t(step);
    return frame->nb_samples - skip;
}
