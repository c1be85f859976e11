#include "Storage/LibraryModel.h"

#include "Storage/FolderKind.h"
#include "Storage/Proactivity.h"
#include "Storage/SortMode.h"

#include <QSet>

namespace {

template <typename E, size_t N>
std::optional<E> fromWord(QStringView word, const std::pair<E, const char16_t *> (&table)[N])
{
    for (const auto &[value, w] : table)
        if (word == QStringView(w))
            return value;
    return std::nullopt;
}

template <typename E, size_t N>
QString toWord(E value, const std::pair<E, const char16_t *> (&table)[N])
{
    for (const auto &[v, w] : table)
        if (v == value)
            return QString::fromUtf16(w);
    return QString();
}

constexpr std::pair<FolderKind, const char16_t *> kFolderKinds[] = {
    {FolderKind::notebook, u"notebook"}, {FolderKind::group, u"group"}, {FolderKind::section, u"section"}};

constexpr std::pair<SortMode, const char16_t *> kSortModes[] = {
    {SortMode::manual, u"manual"},   {SortMode::titleAscending, u"az"}, {SortMode::titleDescending, u"za"},
    {SortMode::created, u"created"}, {SortMode::modified, u"modified"}, {SortMode::recent, u"recent"}};

constexpr std::pair<Proactivity, const char16_t *> kProactivities[] = {{Proactivity::inherit, u"inherit"},
                                                                        {Proactivity::off, u"off"},
                                                                        {Proactivity::quiet, u"quiet"},
                                                                        {Proactivity::active, u"active"}};

size_t hashOptional(const std::optional<QString> &v, size_t seed)
{
    return v ? qHash(*v, seed) : qHash(-1, seed);
}

void appendSections(const QList<ContainerChild> &children, QList<SectionInfo> &out)
{
    for (const ContainerChild &child : children) {
        if (const SectionInfo *s = child.section())
            out.append(*s);
        else if (const GroupInfo *g = child.group())
            appendSections(g->children, out);
    }
}

} // namespace

QString toRaw(FolderKind kind) { return toWord(kind, kFolderKinds); }
std::optional<FolderKind> folderKindFromRaw(QStringView word) { return fromWord(word, kFolderKinds); }

QString metaFileName(FolderKind kind) { return u'.' + toRaw(kind) + u".yml"; }

QString toRaw(SortMode mode) { return toWord(mode, kSortModes); }
std::optional<SortMode> sortModeFromRaw(QStringView word) { return fromWord(word, kSortModes); }
const QList<SortMode> &allSortModes()
{
    static const QList<SortMode> all = {SortMode::manual,  SortMode::titleAscending, SortMode::titleDescending,
                                        SortMode::created, SortMode::modified,       SortMode::recent};
    return all;
}

QString toRaw(Proactivity proactivity) { return toWord(proactivity, kProactivities); }
std::optional<Proactivity> proactivityFromRaw(QStringView word) { return fromWord(word, kProactivities); }
const QList<Proactivity> &allProactivities()
{
    static const QList<Proactivity> all = {Proactivity::inherit, Proactivity::off, Proactivity::quiet,
                                           Proactivity::active};
    return all;
}

// ---- Tree values

size_t qHash(const PageInfo &p, size_t seed)
{
    QtPrivate::QHashCombine combine;
    size_t h = seed;
    h = combine(h, p.id);
    h = combine(h, p.title);
    h = combine(h, p.url);
    h = combine(h, p.created);
    h = combine(h, p.modified);
    h = combine(h, p.tags);
    h = combine(h, p.order ? qHash(*p.order) : qHash(-1));
    h = combine(h, p.pinned);
    h = combine(h, hashOptional(p.color, 0));
    h = combine(h, hashOptional(p.parentID, 0));
    h = combine(h, hashOptional(p.mode, 0));
    h = combine(h, p.sectionID);
    return h;
}

bool GroupInfo::operator==(const GroupInfo &o) const
{
    return id == o.id && title == o.title && url == o.url && meta == o.meta && children == o.children;
}

const QString &ContainerChild::id() const
{
    if (const SectionInfo *s = section())
        return s->id;
    return group()->id;
}

QList<SectionInfo> ContainerChild::allSections() const
{
    QList<SectionInfo> out;
    if (const SectionInfo *s = section())
        out.append(*s);
    else
        appendSections(group()->children, out);
    return out;
}

size_t qHash(const ContainerChild &child, size_t seed)
{
    return qHashMulti(seed, int(child.value.index()), child.id());
}

QList<SectionInfo> NotebookInfo::allSections() const
{
    QList<SectionInfo> out;
    appendSections(children, out);
    return out;
}
