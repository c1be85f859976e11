#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The parts of a MIME multipart body (a OneNote page fetched with its ink), each with its content type and
// its bytes. Only the header blocks are ever decoded as text; the bodies pass through as bytes.
// Thread: any thread; stateless. Failure: none; a type without a boundary or a body with fewer than two
// delimiters gives nothing, a part without a blank line after its headers is left out.
namespace Multipart {

struct Part {
    QString contentType; // the last "Content-Type" line's value, trimmed and lower-cased; may be empty
    QByteArray body;
    bool operator==(const Part &) const = default;
};

std::optional<QList<Part>> parse(const QByteArray &body, const QString &contentType);

} // namespace Multipart
