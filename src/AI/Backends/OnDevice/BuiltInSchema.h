#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A structured reply's shape as the on-device model is guided by it, made from the JSON schema an AI feature
// asks with. It knows only what that model can be held to: objects of named properties, lists with an upper
// bound, yes-or-no, a choice among texts, and text for everything else (numbers included).
// Thread: any (values). Failure: none; whatever a schema holds makes some tree.
struct DynamicSchema {
    enum class Kind { object, array, boolean, choice, text };
    Kind kind = Kind::text;
    // The name of an object or a choice (lists and plain values carry none).
    QString name;
    // Where this schema is a property of an object: the property's name and whether it may be left out.
    QString property;
    bool optional = false;
    // An object's properties in order, or an array's one element schema.
    std::vector<DynamicSchema> children;
    std::optional<int> maxItems;
    QStringList choices;
    bool operator==(const DynamicSchema &) const = default;
};

namespace BuiltInSchema {

// The schema under `name`: an object's required properties first in their listed order, then the others by
// name; a nested schema is named after its parent ("reply_points", "reply_points_item").
DynamicSchema dynamic(const QJsonObject &schema, const QString &name);

} // namespace BuiltInSchema
