#pragma once

#include "Platform/FileOps.h"

#include <QByteArray>

#include <cerrno>

// File calls that fail on demand: set an error number on a call and that call fails with it
// (after `interruptedWrites` EINTR failures, writes go through).
class FailingCalls : public FileOps::Calls {
public:
    int accessError = 0;
    int openError = 0;
    int writeError = 0;
    int interruptedWrites = 0;
    // Bytes let through before writeError strikes, so that a half-written file exists.
    qsizetype bytesBeforeWriteError = 0;
    int fsyncError = 0;
    int renameError = 0;
    // When set, renameError strikes only renames onto this path.
    QByteArray renameErrorTarget;
    int noReplaceError = 0;
    int writeCalls = 0;

    int access(const char *path, int mode) override
    {
        if (accessError) return fail(accessError);
        return Calls::access(path, mode);
    }
    int open(const char *path, int flags, mode_t mode) override
    {
        if (openError) return fail(openError);
        return Calls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void *buffer, size_t count) override
    {
        ++writeCalls;
        if (interruptedWrites > 0) {
            --interruptedWrites;
            return fail(EINTR);
        }
        if (writeError) {
            if (bytesBeforeWriteError <= 0)
                return fail(writeError);
            const size_t part = std::min(count, size_t(bytesBeforeWriteError));
            bytesBeforeWriteError -= qsizetype(part);
            return Calls::write(fd, buffer, part);
        }
        // Short writes, to prove the loop advances by what each call returned.
        return Calls::write(fd, buffer, std::min<size_t>(count, 3));
    }
    int fsync(int fd) override
    {
        if (fsyncError) return fail(fsyncError);
        return Calls::fsync(fd);
    }
    int rename(const char *from, const char *to) override
    {
        if (renameError && (renameErrorTarget.isEmpty() || renameErrorTarget == to)) return fail(renameError);
        return Calls::rename(from, to);
    }
    // The swap that replaces a file only while it holds what was read fails like the rename it stands for.
    int exchange(const char *first, const char *second) override
    {
        if (renameError && (renameErrorTarget.isEmpty() || renameErrorTarget == second)) return fail(renameError);
        return Calls::exchange(first, second);
    }
    int renameNoReplace(const char *from, const char *to) override
    {
        if (noReplaceError) return fail(noReplaceError);
        return Calls::renameNoReplace(from, to);
    }

private:
    static int fail(int error)
    {
        errno = error;
        return -1;
    }
};
