#pragma once

#include <QHashFunctions>
#include <QString>

#include <variant>

// Which list of the library a sort mode or a manual order applies to.
// Thread: any (a plain value). Failure: none.
struct SortList {
    // The sections and section groups of a notebook or section group.
    struct Container {
        QString id;
        bool operator==(const Container &) const = default;
    };
    // The pages of a section.
    struct Pages {
        QString sectionID;
        bool operator==(const Pages &) const = default;
    };
    // The notebooks of the library.
    struct Notebooks {
        bool operator==(const Notebooks &) const = default;
    };
    using Value = std::variant<Container, Pages, Notebooks>;
    Value value;

    static SortList container(const QString &id) { return {Container{id}}; }
    static SortList pages(const QString &sectionID) { return {Pages{sectionID}}; }
    static SortList notebooks() { return {Notebooks{}}; }

    bool operator==(const SortList &) const = default;
};

inline size_t qHash(const SortList &list, size_t seed = 0)
{
    const QString id = std::visit(
        [](const auto &c) -> QString {
            if constexpr (requires { c.id; })
                return c.id;
            else if constexpr (requires { c.sectionID; })
                return c.sectionID;
            else
                return QString();
        },
        list.value);
    return qHashMulti(seed, list.value.index(), id);
}
