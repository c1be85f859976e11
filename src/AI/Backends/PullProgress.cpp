#include "AI/Backends/PullProgress.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// JSON numbers arrive as doubles; a byte count past 64 bits (or not finite) is held at the largest one.
qint64 byteCount(double value)
{
    constexpr double limit = 9223372036854775807.0;
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 sum(const QMap<QString, qint64> &counts)
{
    qint64 total = 0;
    for (const qint64 value : counts) {
        if (value > 0 && total > std::numeric_limits<qint64>::max() - value)
            return std::numeric_limits<qint64>::max();
        total += value;
    }
    return total;
}

} // namespace

void PullProgress::feed(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    if (const QJsonValue message = object.value(QLatin1String("error")); message.isString()) {
        error = message.toString();
        return;
    }
    if (const QJsonValue text = object.value(QLatin1String("status")); text.isString()) {
        status = text.toString();
        if (status == QLatin1String("success"))
            succeeded = true;
    }
    const QJsonValue digest = object.value(QLatin1String("digest"));
    if (!digest.isString())
        return;
    if (const QJsonValue total = object.value(QLatin1String("total")); total.isDouble())
        totals.insert(digest.toString(), byteCount(total.toDouble()));
    if (const QJsonValue done = object.value(QLatin1String("completed")); done.isDouble())
        completed.insert(digest.toString(), byteCount(done.toDouble()));
}

qint64 PullProgress::completedBytes() const { return sum(completed); }

qint64 PullProgress::totalBytes() const { return sum(totals); }

double PullProgress::fraction(qint64 expected) const
{
    const qint64 denominator = std::max(totalBytes(), expected);
    if (denominator <= 0)
        return 0;
    return std::clamp(static_cast<double>(completedBytes()) / static_cast<double>(denominator), 0.0, 1.0);
}
