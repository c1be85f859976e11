/*
 * Carries the link records of a page to JSON and back, and picks the groups that are to be shown.
 * Writing goes down from the saved record through its groups to their links, and reading follows
 * the same path through small readers that fill one record each. One group that does not read
 * makes the whole saved record read as none.
 */
#include "AI/Links/LinkRecords.h"

#include "Advice/AdviceJson.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

std::optional<Links::Link> readLink(const QJsonValue &value)
{
    return AdviceJson::record<Links::Link>(value, [](AdviceJson::Reader &r, Links::Link &link) {
        link.label = r.string("label"_L1);
        link.title = r.string("title"_L1);
        link.url = r.string("url"_L1);
        link.detail = r.optionalString("detail"_L1);
    });
}

std::optional<Links::Group> readGroup(const QJsonValue &value)
{
    return AdviceJson::record<Links::Group>(value, [](AdviceJson::Reader &r, Links::Group &group) {
        group.key = r.string("key"_L1);
        group.heading = r.string("heading"_L1);
        group.links = r.list<Links::Link>("links"_L1, readLink);
        group.note = r.optionalString("note"_L1);
        group.provisional = r.optionalBool("provisional"_L1);
    });
}

} // namespace

namespace Links {

JsonValue Link::toJson() const
{
    // An absent detail leaves its member out of the object, so that it reads back as absent rather
    // than as an empty text.
    JsonValue::Object out{{u"label"_s, label}, {u"title"_s, title}, {u"url"_s, url}};
    AdviceJson::setIfPresent(out, u"detail"_s, detail);
    return out;
}

JsonValue Group::toJson() const
{
    JsonValue::Object out{{u"heading"_s, heading}, {u"key"_s, key}, {u"links"_s, AdviceJson::records(links)}};
    AdviceJson::setIfPresent(out, u"note"_s, note);
    AdviceJson::setIfPresent(out, u"provisional"_s, provisional);
    return out;
}

JsonValue Saved::toJson() const
{
    JsonValue::Object byKey;
    // A hash has no fixed order, so the sequence in which groups are shown is kept apart, under
    // "order".
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        byKey.append(it.key(), it->toJson());
    return JsonValue::Object{{u"groups"_s, std::move(byKey)}, {u"order"_s, AdviceJson::strings(order)}, {u"updated"_s, updated}};
}

std::optional<Saved> Saved::read(const QByteArray &json)
{
    const std::optional<QJsonObject> object = AdviceJson::parseObject(json);
    if (!object)
        return std::nullopt;
    return AdviceJson::record<Saved>(*object, [](AdviceJson::Reader &r, Saved &saved) {
        saved.order = r.strings("order"_L1);
        saved.updated = r.date("updated"_L1);
        // The groups are keyed by entity instead of listed, so they are read by hand here; a
        // missing or differently typed "groups" fails the record.
        const QJsonValue groups = r.object().value("groups"_L1);
        if (!groups.isObject())
            return r.fail();
        const QJsonObject byKey = groups.toObject();
        for (auto it = byKey.begin(); it != byKey.end(); ++it) {
            std::optional<Group> group = readGroup(it.value());
            if (!group)
                return r.fail();
            saved.groups.insert(it.key(), std::move(*group));
        }
    });
}

QList<Group> Saved::shown() const
{
    QList<Group> out;
    // A key without a group is skipped, as happens for an entity whose lookup gave nothing. With
    // the order a, b, c, links in a, an empty b and no c, the result is a alone.
    for (const QString &key : order) {
        const auto it = groups.constFind(key);
        if (it != groups.cend() && (it->note || !it->links.isEmpty()))
            out << *it;
    }
    return out;
}

size_t qHash(const Link &link, size_t seed) noexcept
{
    // Whether there is a detail is hashed apart from its text, since an absent and an empty detail
    // compare unequal but would otherwise hash alike.
    return qHashMulti(seed, link.label, link.title, link.url, link.detail.has_value(), link.detail.value_or(QString()));
}

} // namespace Links
