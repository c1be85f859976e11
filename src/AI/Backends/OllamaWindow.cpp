/*
 * Sizes a request in two steps: cap limits the window by model family and memory, and sizes fits
 * input and answer under that limit. Both are plain arithmetic on their arguments, and sizes
 * relies on the caller to pass it the cap.
 */
#include "AI/Backends/OllamaWindow.h"

#include <QStringList>

#include <algorithm>

namespace OllamaWindow {

qint64 memoryGB(quint64 memoryBytes)
{
    constexpr quint64 gib = quint64(1) << 30;
    // Comparing the remainder avoids adding half a gigabyte to the byte count, which could
    // overflow.
    return qint64(memoryBytes / gib + (memoryBytes % gib >= gib / 2 ? 1 : 0));
}

qint64 cap(const QString &model, quint64 memoryBytes)
{
    // Families known to keep their quality over a long window; any other model stays at Ollama's safe size.
    static const QStringList families{
        QStringLiteral("gemma4"),       QStringLiteral("gemma3"),       QStringLiteral("qwen3"),
        QStringLiteral("qwen2.5"),      QStringLiteral("ministral"),    QStringLiteral("mistral-small"),
        QStringLiteral("mistral-nemo"), QStringLiteral("llama3.1"),     QStringLiteral("llama3.2"),
        QStringLiteral("llama3.3"),     QStringLiteral("llama4"),       QStringLiteral("phi4"),
        QStringLiteral("deepseek-r1"),  QStringLiteral("granite"),
    };
    const QString name = model.toLower();
    if (std::none_of(families.begin(), families.end(), [&](const QString &f) { return name.startsWith(f); }))
        return 8192;
    const qint64 gb = memoryGB(memoryBytes);
    if (gb < 12)
        return 8192;
    if (gb < 20)
        return 16384;
    if (gb < 40)
        return 32768;
    return 65536;
}

Sizes sizes(qint64 inputChars, bool pass, qint64 cap)
{
    // Counts one token for every three characters; negative lengths count as 0.
    const qint64 input = std::max<qint64>(inputChars, 0) / 3 + 1;
    const qint64 answer = !pass ? 2048 : inputChars <= 3068 ? 1024 : std::min<qint64>(input, 8192);
    const qint64 wanted = answer + input;
    // Rounds up to a multiple of 1024: a pass over 9000 characters wants 3001 + 3001 = 6002 and
    // gets 6144.
    qint64 ctx = wanted <= 3072 ? 4096 : (wanted + 1023) / 1024 * 1024;
    ctx = std::min(ctx, cap);
    // An input larger than the window makes the difference negative; 256 is the floor.
    const qint64 predict = std::max<qint64>(std::min(ctx - input, answer), 256);
    return {ctx, predict, cap < wanted};
}

} // namespace OllamaWindow
