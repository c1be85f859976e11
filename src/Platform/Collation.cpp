#include "Platform/Collation.h"

#include <QMutex>
#include <QString>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

namespace {

// Built once; only ever cloned, never used to compare, so threads never share a collator.
std::unique_ptr<icu::Collator> makePrototype()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    // Primary strength drops case, accent and width differences alike.
    collator->setStrength(icu::Collator::PRIMARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status))
        return nullptr;
    return collator;
}

icu::Collator *threadCollator()
{
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        static QMutex mutex;
        static const std::unique_ptr<icu::Collator> prototype = makePrototype();
        QMutexLocker lock(&mutex);
        return prototype ? std::unique_ptr<icu::Collator>(prototype->clone()) : nullptr;
    }();
    return collator.get();
}

// Without ICU data (a broken installation) titles still sort sensibly: case-blind, in code point order.
QByteArray fallbackKey(QStringView text)
{
    return text.toString().toCaseFolded().toUtf8();
}

} // namespace

std::weak_ordering Collation::compare(QStringView a, QStringView b)
{
    icu::Collator *collator = threadCollator();
    if (!collator) {
        const int c = fallbackKey(a).compare(fallbackKey(b));
        return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = collator->compare(a.utf16(), int32_t(a.size()), b.utf16(), int32_t(b.size()), status);
    if (r == UCOL_LESS)
        return std::weak_ordering::less;
    if (r == UCOL_GREATER)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

QByteArray Collation::sortKey(QStringView text)
{
    icu::Collator *collator = threadCollator();
    if (!collator)
        return fallbackKey(text);
    const auto *chars = text.utf16();
    const auto length = int32_t(text.size());
    QByteArray key(qMax<qsizetype>(32, text.size() * 2), Qt::Uninitialized);
    int32_t needed = collator->getSortKey(chars, length, reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = collator->getSortKey(chars, length, reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    // ICU counts the closing zero byte; it adds nothing to the order.
    key.resize(needed > 0 ? needed - 1 : 0);
    return key;
}
