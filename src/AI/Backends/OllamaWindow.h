#pragma once

#include <QString>

// The context window and answer length of an Ollama request: as large as the input needs, never larger than
// what this machine's memory and the model's family can hold (Ollama's own default window cuts long notes off).
// Thread: any (pure). Failure: none.
namespace OllamaWindow {

struct Sizes {
    qint64 ctx = 0;
    qint64 predict = 0;
    // The input and the answer it wants do not fit under the cap: the request is sent cut off.
    bool tooLong = false;
    bool operator==(const Sizes &) const = default;
};

// Memory in whole gigabytes (2^30 bytes), halves rounded up.
qint64 memoryGB(quint64 memoryBytes);

// The largest window to ask of this model on a machine with this much memory.
qint64 cap(const QString &model, quint64 memoryBytes);

// The window and answer length for an input of `inputChars` characters; `pass` for a proactive pass.
Sizes sizes(qint64 inputChars, bool pass, qint64 cap);

} // namespace OllamaWindow
