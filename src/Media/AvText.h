#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <QString>

// FFmpeg's own words for one of its error codes, for the details of a failure. Only the media layer's .cpp
// files include this: FFmpeg's headers stay out of every header the layers above see.
// Thread: any. Failure: none.
inline QString avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
