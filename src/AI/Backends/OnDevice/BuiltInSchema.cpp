/*
 * Turns a JSON schema into a `DynamicSchema` tree by calling itself for each property and for the
 * items of a list. The type decides first, and an enum is looked at only after object, array and
 * boolean; whatever matches none of them keeps the kind a new `DynamicSchema` starts with.
 */
#include "AI/Backends/OnDevice/BuiltInSchema.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace BuiltInSchema {

DynamicSchema dynamic(const QJsonObject &schema, const QString &name)
{
    DynamicSchema result;
    const QString type = schema.value(u"type").toString();
    if (type == u"object") {
        const QJsonObject properties = schema.value(u"properties").toObject();
        QStringList required;
        // A name listed twice or without a property is dropped: with properties a, b and c, a
        // required list of b, a, b, x leaves b, a, and c follows as optional.
        for (const QJsonValue &value : schema.value(u"required").toArray())
            if (value.isString() && properties.contains(value.toString()) && !required.contains(value.toString()))
                required.append(value.toString());
        QStringList others;
        for (auto it = properties.begin(); it != properties.end(); ++it)
            if (!required.contains(it.key()))
                others.append(it.key());
        // Plain text order, as the names are compared code unit by code unit.
        std::sort(others.begin(), others.end());
        result.kind = DynamicSchema::Kind::object;
        result.name = name;
        for (const QString &property : required + others) {
            DynamicSchema child = dynamic(properties.value(property).toObject(), name + u'_' + property);
            // Set here because the call for the child is told neither its property nor whether it
            // is required.
            child.property = property;
            child.optional = !required.contains(property);
            result.children.push_back(std::move(child));
        }
        return result;
    }
    if (type == u"array") {
        result.kind = DynamicSchema::Kind::array;
        result.children.push_back(dynamic(schema.value(u"items").toObject(), name + u"_item"));
        const QJsonValue maxItems = schema.value(u"maxItems");
        // A fraction leaves the limit unset; a negative number becomes 0.
        if (maxItems.isDouble() && maxItems.toDouble() == double(maxItems.toInteger()))
            result.maxItems = int(std::clamp<qint64>(maxItems.toInteger(), 0, std::numeric_limits<int>::max()));
        return result;
    }
    if (type == u"boolean") {
        result.kind = DynamicSchema::Kind::boolean;
        return result;
    }
    const QJsonValue choices = schema.value(u"enum");
    if (choices.isArray()) {
        const QJsonArray list = choices.toArray();
        const bool allText = std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isString(); });
        // An empty list passes as well and gives a choice with nothing to choose from.
        if (allText) {
            result.kind = DynamicSchema::Kind::choice;
            result.name = name;
            for (const QJsonValue &value : list)
                result.choices.append(value.toString());
            return result;
        }
    }
    return result;
}

} // namespace BuiltInSchema
