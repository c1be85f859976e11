/*
 * Formats moments through an ICU formatter that the constructor builds once, with Qt's ISO text as
 * the way out when ICU gave none.
 */
#include "Export/DateLine.h"

#include "Export/ExportLog.h"

#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

struct DateLine::Format {
    std::unique_ptr<icu::DateFormat> format;
};

DateLine::DateLine(const QLocale &locale) : m_format(std::make_unique<Format>())
{
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    m_format->format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                                                   icuLocale));
    if (!m_format->format) {
        qCWarning(lcExport) << "dates: ICU has no medium date format for" << locale.name();
        return;
    }
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // adoptTimeZone takes ownership of the zone, so nothing here deletes it.
    m_format->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.toStdString())));
}

DateLine::~DateLine() = default;

QString DateLine::format(const QDateTime &moment) const
{
    if (!m_format->format)
        return moment.toLocalTime().toString(Qt::ISODate);
    icu::UnicodeString out;
    m_format->format->format(UDate(moment.toMSecsSinceEpoch()), out);
    // ICU's buffer holds UTF-16 as QString does; the length is passed because the buffer need not
    // end in a null.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}
