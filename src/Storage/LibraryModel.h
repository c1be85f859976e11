#pragma once

#include "Storage/FolderMeta.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The values a scan makes of the library's folders and pages: one family of types that nest (a notebook
// holds groups and sections, a section its pages) and are compared and hashed together. Plain values that
// cross threads freely; nothing here fails.

struct PageInfo {
    QString id;
    QString title;
    QString url; // the page's ".md" file, clean absolute path
    QDateTime created;
    QDateTime modified;
    QStringList tags;
    std::optional<qint64> order;
    bool pinned = false;
    std::optional<QString> color;
    std::optional<QString> parentID;
    std::optional<QString> mode;
    QString sectionID;

    bool operator==(const PageInfo &) const = default;
};
size_t qHash(const PageInfo &page, size_t seed = 0);

struct SectionInfo {
    QString id;
    QString title;
    QString url;
    FolderMeta meta;
    QList<PageInfo> pages;
    QString notebookID;

    // The notebook id is where the section sits, not what it is, so it takes no part in equality.
    bool operator==(const SectionInfo &o) const
    {
        return id == o.id && title == o.title && url == o.url && meta == o.meta && pages == o.pages;
    }
};
inline size_t qHash(const SectionInfo &s, size_t seed = 0) { return qHash(s.id, seed); }

struct ContainerChild;

struct GroupInfo {
    QString id;
    QString title;
    QString url;
    FolderMeta meta;
    QList<ContainerChild> children;
    QString notebookID;

    bool operator==(const GroupInfo &o) const;
};
inline size_t qHash(const GroupInfo &g, size_t seed = 0) { return qHash(g.id, seed); }

// One entry of a notebook's or group's children: a section or a group.
struct ContainerChild {
    std::variant<SectionInfo, GroupInfo> value;

    ContainerChild(SectionInfo section) : value(std::move(section)) {}
    ContainerChild(GroupInfo group) : value(std::move(group)) {}

    bool isSection() const { return value.index() == 0; }
    bool isGroup() const { return value.index() == 1; }
    const SectionInfo *section() const { return std::get_if<SectionInfo>(&value); }
    const GroupInfo *group() const { return std::get_if<GroupInfo>(&value); }
    SectionInfo *section() { return std::get_if<SectionInfo>(&value); }
    GroupInfo *group() { return std::get_if<GroupInfo>(&value); }
    const QString &id() const;
    // The section itself, or every section under the group, depth first.
    QList<SectionInfo> allSections() const;

    bool operator==(const ContainerChild &o) const { return value == o.value; }
};
size_t qHash(const ContainerChild &child, size_t seed = 0);

struct NotebookInfo {
    QString id;
    QString title;
    QString url;
    FolderMeta meta;
    QList<ContainerChild> children;

    QList<SectionInfo> allSections() const;

    bool operator==(const NotebookInfo &) const = default;
};
inline size_t qHash(const NotebookInfo &n, size_t seed = 0) { return qHash(n.id, seed); }
