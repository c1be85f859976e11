#pragma once

#include "Storage/FrontMatter.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// ---- Stored words of the folder format

enum class FolderKind { notebook, group, section };
QString toRaw(FolderKind kind);
std::optional<FolderKind> folderKindFromRaw(QStringView word);
// The hidden meta file directly inside a folder of that kind.
QString metaFileName(FolderKind kind);

enum class SortMode { manual, titleAscending, titleDescending, created, modified, recent };
QString toRaw(SortMode mode);
// Exact words only: a differently capitalised word gives nothing.
std::optional<SortMode> sortModeFromRaw(QStringView word);
const QList<SortMode> &allSortModes();

enum class Proactivity { inherit, off, quiet, active };
QString toRaw(Proactivity proactivity);
std::optional<Proactivity> proactivityFromRaw(QStringView word);
const QList<Proactivity> &allProactivities();

// ---- Folder meta files

// The parsed meta file of a folder or of the library. Readers give nothing (or the documented default)
// for a missing key or a value they do not understand; unknown keys are carried through untouched.
struct FolderMeta {
    YAMLMap map;

    static FolderMeta parse(QStringView text) { return FolderMeta{YAMLMap::parse(text)}; }
    // Keys written first, in this order, whenever a meta file is written.
    static const QStringList &keyOrder();

    // Absent when the key is missing or its value is empty.
    std::optional<QString> id() const;
    std::optional<QString> title() const;
    std::optional<QString> color() const;
    std::optional<QString> mode() const;
    std::optional<QDateTime> created() const;
    std::optional<QDateTime> modified() const;
    bool pinned() const { return map.boolValue(u"pinned").value_or(false); }
    std::optional<qint64> order() const { return map.intValue(u"order"); }
    SortMode sort() const;
    bool claudePrivate() const { return map.boolValue(u"claude_private").value_or(false); }
    Proactivity proactivity() const;

    // The file's text: keys in keyOrder(), serialized, one final line feed.
    QString fileText() const;

    bool operator==(const FolderMeta &) const = default;
};

// ---- The snapshot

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

// The whole library as one value. Only root, meta and notebooks are primary; the maps are derived and
// filled by rebuildLookups(), so an edited copy must call it before it is published.
struct LibrarySnapshot {
    QString root;
    FolderMeta meta;
    QList<NotebookInfo> notebooks;

    QHash<QString, PageInfo> pagesByID;
    QHash<QString, SectionInfo> sectionsByID;
    QHash<QString, GroupInfo> groupsByID;
    QHash<QString, NotebookInfo> notebooksByID;
    QHash<QString, QString> notebookOf;  // section or group id -> notebook id
    QHash<QString, QString> containerOf; // section or group id -> id of the folder directly above

    void rebuildLookups();

    QList<SectionInfo> allSections() const;
    QList<PageInfo> allPages() const;
    // Works for a group id too.
    std::optional<NotebookInfo> notebook(const QString &sectionID) const;
    std::optional<QList<ContainerChild>> children(const QString &containerID) const;
    // Titles from the notebook down, joined by " › ".
    QString path(const QString &sectionID) const;
    QList<PageInfo> subpages(const QString &pageID) const;
    // The page, then each subpage with all its descendants, depth first; every page at most once.
    QList<PageInfo> pageFamily(const QString &pageID) const;
};
