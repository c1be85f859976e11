#pragma once

#include "Platform/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Strict reading of a JSON object whose keys a published file must carry: a missing key, a null where a
// value is required or a value of the wrong type throws, naming the place ("tiles[2].steps[0].title"), so
// that a file is used whole or not at all.
// Thread: any; values only. Failure: every reader throws `JsonFields::Error` on the first key that fails.
class JsonFields {
public:
    class Error : public VeltError {
    public:
        using VeltError::VeltError;
    };

    // `where` names the object in the sentences ("" for the document's top).
    JsonFields(const QJsonValue &value, QString where);

    QString string(QLatin1StringView key) const;
    // Absent or null is none.
    std::optional<QString> optionalString(QLatin1StringView key) const;
    // A whole number; 1.5 is not one.
    qint64 integer(QLatin1StringView key) const;
    QStringList strings(QLatin1StringView key) const;
    QJsonArray array(QLatin1StringView key) const;
    JsonFields object(QLatin1StringView key) const;
    // The place of an item of an array field, for the objects read from it.
    QString place(QLatin1StringView key, qsizetype index = -1) const;

    // The document's top object, or throws when `bytes` is no JSON object.
    static QJsonObject parseObject(const QByteArray &bytes);

private:
    QJsonValue required(QLatin1StringView key) const;
    [[noreturn]] void wrongType(QLatin1StringView key, const char *kind) const;

    QJsonObject m_object;
    QString m_where;
};
