#pragma once

#include <QStringList>

// The file kinds the library treats alike wherever it meets them: the index reads these as pictures (OCR),
// the imports link them as embedded pictures.
// Thread: any. Failure: none.
namespace FileKinds {
// Lower-case extensions without the dot.
inline const QStringList &imageExtensions()
{
    static const QStringList extensions{"png", "jpg", "jpeg", "heic", "heif", "tiff", "tif", "gif", "bmp", "webp"};
    return extensions;
}
} // namespace FileKinds
