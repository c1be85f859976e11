/*
 * Holds the selection as a variant whose cases carry an id, a name or nothing. The static makers
 * fill it and the readers answer only for the case it currently holds. Equality and hash both
 * weigh the case as well as its text, so a notebook and a section sharing an id remain different
 * keys.
 */
#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

// What the sidebar has selected: a folder of the library or one of the library-wide lists.
// Thread: any (a plain value). Failure: none.
struct SidebarItem {
    struct Notebook {
        QString id;
        bool operator==(const Notebook &) const = default;
    };
    struct Group {
        QString id;
        bool operator==(const Group &) const = default;
    };
    struct Section {
        QString id;
        bool operator==(const Section &) const = default;
    };
    struct SmartFolder {
        QString id;
        bool operator==(const SmartFolder &) const = default;
    };
    struct Tags {
        bool operator==(const Tags &) const = default;
    };
    struct Tag {
        QString name;
        bool operator==(const Tag &) const = default;
    };
    struct Todos {
        bool operator==(const Todos &) const = default;
    };
    struct Search {
        bool operator==(const Search &) const = default;
    };
    // In this order; the position takes part in the hash.
    using Value = std::variant<Notebook, Group, Section, SmartFolder, Tags, Tag, Todos, Search>;
    // Default-constructed, this holds the first case, a Notebook with an empty id, so notebookID()
    // then gives an empty string and not nothing.
    Value value;

    static SidebarItem notebook(const QString &id) { return {Notebook{id}}; }
    static SidebarItem group(const QString &id) { return {Group{id}}; }
    static SidebarItem section(const QString &id) { return {Section{id}}; }
    static SidebarItem smartFolder(const QString &id) { return {SmartFolder{id}}; }
    static SidebarItem tags() { return {Tags{}}; }
    static SidebarItem tag(const QString &name) { return {Tag{name}}; }
    static SidebarItem todos() { return {Todos{}}; }
    static SidebarItem search() { return {Search{}}; }

    // The id of a selection of that kind, nothing for any other kind.
    std::optional<QString> notebookID() const { return idOf<Notebook>(); }
    std::optional<QString> groupID() const { return idOf<Group>(); }
    std::optional<QString> sectionID() const { return idOf<Section>(); }
    std::optional<QString> smartFolderID() const { return idOf<SmartFolder>(); }
    std::optional<QString> tagName() const
    {
        const Tag *t = std::get_if<Tag>(&value);
        return t ? std::optional<QString>(t->name) : std::nullopt;
    }

    bool operator==(const SidebarItem &) const = default;

private:
    template <class Case>
    std::optional<QString> idOf() const
    {
        // Null when another case is held. Works only for cases with an `id` member, which is why
        // tagName() does its own lookup.
        const Case *c = std::get_if<Case>(&value);
        return c ? std::optional<QString>(c->id) : std::nullopt;
    }
};

inline size_t qHash(const SidebarItem &item, size_t seed = 0)
{
    const size_t position = item.value.index();
    const QString text = std::visit(
        [](const auto &c) -> QString {
            // Settled at compile time for each case; a new case whose text is in neither `id` nor
            // `name` would hash by position alone.
            if constexpr (requires { c.id; })
                return c.id;
            else if constexpr (requires { c.name; })
                return c.name;
            else
                return QString();
        },
        item.value);
    return qHashMulti(seed, position, text);
}
