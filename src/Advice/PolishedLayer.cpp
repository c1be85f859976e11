/*
 * Keeps a polished version of a page as a list of sections, joins them into one Markdown text and
 * stores them as JSON. `PolishedLayer` leaves each section's text and JSON to `PolishedSection`.
 * Reading is strict for the layer's own fields, checked together at the end, and forgiving for the
 * fields inside a section.
 */
#include "Advice/PolishedLayer.h"

#include "Advice/AdviceJson.h"
#include "Advice/TextUnits.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

bool breaksLine(char32_t c) { return TextUnits::isWhitespaceOrLineBreak(c) && !TextUnits::isWhitespace(c); }

} // namespace

// Upper case without braces, in the 8-4-4-4-12 form.
QString PolishedSection::newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString PolishedSection::fullMarkdown() const
{
    const QString title = TextUnits::trimmed(heading, [](char32_t c) { return c == u' ' || c == u'\t'; });
    // Only line breaks are trimmed, so an indented first line, which can mean code in Markdown,
    // keeps its spaces. The heading " Plan " with the body "\nText\n" gives "## Plan\n\nText"; a
    // blank heading gives the body alone.
    const QString body = TextUnits::trimmed(markdown, breaksLine);
    return title.isEmpty() ? body : u"## "_s + title + u"\n\n"_s + body;
}

JsonValue PolishedSection::toJson() const
{
    return JsonValue::Object{{u"id"_s, id},
                             {u"heading"_s, heading},
                             {u"markdown"_s, markdown},
                             {u"source"_s, AdviceJson::strings(source)},
                             {u"accepted"_s, accepted}};
}

std::optional<PolishedSection> PolishedSection::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    PolishedSection out;
    // Without a readable id the section keeps the one it was constructed with.
    if (const std::optional<QString> id = AdviceJson::stringIfAny(object, "id"_L1))
        out.id = *id;
    out.heading = AdviceJson::stringIfAny(object, "heading"_L1).value_or(QString());
    out.markdown = AdviceJson::stringIfAny(object, "markdown"_L1).value_or(QString());
    out.source = AdviceJson::stringsIfAny(object, "source"_L1).value_or(QStringList());
    const QJsonValue accepted = object.value("accepted"_L1);
    // Only a real JSON true counts as accepted; the number 1 or the text "true" reads as false.
    out.accepted = accepted.isBool() && accepted.toBool();
    return out;
}

PolishedLayer PolishedLayer::fresh(const QDateTime &now)
{
    PolishedLayer out;
    out.generated = now;
    return out;
}

QString PolishedLayer::markdown() const
{
    QStringList parts;
    parts.reserve(sections.size());
    // Sections are joined whether accepted or not; a caller that wants only the accepted ones has
    // to filter first.
    for (const PolishedSection &section : sections)
        parts.append(section.fullMarkdown());
    // One blank line stands between sections and one line break ends the text, so a layer without
    // sections gives a lone line break.
    return parts.join(u"\n\n"_s) + u'\n';
}

JsonValue PolishedLayer::toJson() const
{
    return JsonValue::Object{{u"sections"_s, AdviceJson::records(sections)},
                             {u"generated"_s, generated},
                             {u"model"_s, model},
                             {u"basisHash"_s, basisHash}};
}

std::optional<PolishedLayer> PolishedLayer::fromJson(const QJsonObject &object)
{
    AdviceJson::Reader r(object);
    PolishedLayer out;
    out.sections = r.list<PolishedSection>("sections"_L1, PolishedSection::fromJson);
    out.generated = r.date("generated"_L1);
    out.model = r.string("model"_L1);
    out.basisHash = r.string("basisHash"_L1);
    // A missing date, model or basis hash gives no layer at all, even when the sections were read.
    return r.ok() ? std::optional(out) : std::nullopt;
}
