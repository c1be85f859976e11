#pragma once

// Reads a fuzz input as a stream of small decisions: a target builds structured values from it instead
// of parsing the bytes as a file. Past the end every read gives zero, so every input decodes to something.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // A number in 0…n-1.
    int pick(int n) { return n <= 1 ? 0 : byte() % n; }
    bool flag() { return byte() & 1; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A broken invariant: prints what differs and aborts, which libFuzzer saves as a crash and the replay
// test reports as a failure.
[[noreturn]] inline void fuzzFail(const QString &what)
{
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    std::abort();
}
