#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <memory>

// A moment as the export's meta lines show it: the locale's medium date and short time, in the machine's
// time zone as it stands when the formatter is made (ICU's wording, so every export in one locale agrees).
// Thread: one formatter per thread. Failure: none; a locale ICU can't format in gives ISO dates instead.
class DateLine {
public:
    explicit DateLine(const QLocale &locale = QLocale());
    ~DateLine();
    DateLine(const DateLine &) = delete;
    DateLine &operator=(const DateLine &) = delete;

    QString format(const QDateTime &moment) const;

private:
    struct Format;
    std::unique_ptr<Format> m_format;
};
