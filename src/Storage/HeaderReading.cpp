#include "Storage/HeaderReading.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HeaderReading {

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

qsizetype readUpTo(int fd, char *into, qsizetype count)
{
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, into + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::optional<QString> readTextFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // A pipe, a device or a folder under a meta file's name is not one: reading it would give nothing (or
    // never end), and a repair written over it would replace another program's file.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Meta files are small: one read usually holds the whole file, and only a full buffer asks for more.
    char buffer[4096];
    ssize_t got;
    do
        got = ::read(fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    bool ok = got >= 0;
    QByteArray bytes;
    if (ok && got == qsizetype(sizeof buffer)) {
        bytes = QByteArray(buffer, got);
        qsizetype capacity = bytes.size() * 4;
        while (ok) {
            const qsizetype done = bytes.size();
            bytes.resize(capacity);
            const qsizetype more = readUpTo(fd, bytes.data() + done, capacity - done);
            ok = more >= 0;
            bytes.truncate(done + std::max<qsizetype>(more, 0));
            if (more < capacity - done)
                break;
            capacity *= 2;
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return strictUtf8(bytes.isEmpty() ? QByteArrayView(buffer, got) : QByteArrayView(bytes));
}

} // namespace HeaderReading
