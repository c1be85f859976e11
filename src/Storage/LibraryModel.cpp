#include "Storage/LibraryModel.h"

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

// ---- FolderMeta

const QStringList &FolderMeta::keyOrder()
{
    static const QStringList keys = {
        QStringLiteral("id"),     QStringLiteral("title"), QStringLiteral("created"),
        QStringLiteral("modified"), QStringLiteral("color"), QStringLiteral("pinned"),
        QStringLiteral("order"),  QStringLiteral("sort"),  QStringLiteral("claude_private"),
        QStringLiteral("proactivity")};
    return keys;
}

namespace {
std::optional<QString> nonEmpty(std::optional<QString> v)
{
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}
} // namespace

std::optional<QString> FolderMeta::id() const { return nonEmpty(map.value(u"id")); }
std::optional<QString> FolderMeta::title() const { return nonEmpty(map.value(u"title")); }
std::optional<QString> FolderMeta::color() const { return nonEmpty(map.value(u"color")); }
std::optional<QString> FolderMeta::mode() const { return nonEmpty(map.value(u"mode")); }

std::optional<QDateTime> FolderMeta::created() const
{
    const std::optional<QString> v = map.value(u"created");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

std::optional<QDateTime> FolderMeta::modified() const
{
    const std::optional<QString> v = map.value(u"modified");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

SortMode FolderMeta::sort() const
{
    const std::optional<QString> v = map.value(u"sort");
    return v ? sortModeFromRaw(*v).value_or(SortMode::manual) : SortMode::manual;
}

Proactivity FolderMeta::proactivity() const
{
    const std::optional<QString> v = map.value(u"proactivity");
    return v ? proactivityFromRaw(*v).value_or(Proactivity::inherit) : Proactivity::inherit;
}

QString FolderMeta::fileText() const
{
    YAMLMap ordered = map;
    ordered.order(keyOrder());
    return ordered.serialized() + u'\n';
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

// ---- LibrarySnapshot

namespace {

void walk(LibrarySnapshot &snap, const QList<ContainerChild> &children, const QString &notebookID,
          const QString &containerID)
{
    for (const ContainerChild &child : children) {
        if (const GroupInfo *g = child.group()) {
            snap.groupsByID.insert(g->id, *g);
            snap.notebookOf.insert(g->id, notebookID);
            snap.containerOf.insert(g->id, containerID);
            walk(snap, g->children, notebookID, g->id);
        } else if (const SectionInfo *s = child.section()) {
            snap.sectionsByID.insert(s->id, *s);
            snap.notebookOf.insert(s->id, notebookID);
            snap.containerOf.insert(s->id, containerID);
            for (const PageInfo &page : s->pages)
                snap.pagesByID.insert(page.id, page);
        }
    }
}

} // namespace

void LibrarySnapshot::rebuildLookups()
{
    pagesByID.clear();
    sectionsByID.clear();
    groupsByID.clear();
    notebooksByID.clear();
    notebookOf.clear();
    containerOf.clear();
    // Every scan rebuilds these for the whole library: sized once, they never rehash on the way.
    qsizetype pageCount = 0, sectionCount = 0;
    for (const NotebookInfo &nb : std::as_const(notebooks))
        for (const SectionInfo &s : nb.allSections()) {
            ++sectionCount;
            pageCount += s.pages.size();
        }
    pagesByID.reserve(pageCount);
    sectionsByID.reserve(sectionCount);
    notebookOf.reserve(sectionCount);
    containerOf.reserve(sectionCount);
    notebooksByID.reserve(notebooks.size());
    for (const NotebookInfo &nb : std::as_const(notebooks)) {
        notebooksByID.insert(nb.id, nb);
        walk(*this, nb.children, nb.id, nb.id);
    }
}

QList<SectionInfo> LibrarySnapshot::allSections() const
{
    QList<SectionInfo> out;
    for (const NotebookInfo &nb : notebooks)
        appendSections(nb.children, out);
    return out;
}

QList<PageInfo> LibrarySnapshot::allPages() const
{
    QList<PageInfo> out;
    for (const SectionInfo &s : allSections())
        out.append(s.pages);
    return out;
}

std::optional<NotebookInfo> LibrarySnapshot::notebook(const QString &sectionID) const
{
    const auto nbID = notebookOf.constFind(sectionID);
    if (nbID == notebookOf.cend())
        return std::nullopt;
    const auto nb = notebooksByID.constFind(*nbID);
    if (nb == notebooksByID.cend())
        return std::nullopt;
    return *nb;
}

std::optional<QList<ContainerChild>> LibrarySnapshot::children(const QString &containerID) const
{
    if (const auto nb = notebooksByID.constFind(containerID); nb != notebooksByID.cend())
        return nb->children;
    if (const auto g = groupsByID.constFind(containerID); g != groupsByID.cend())
        return g->children;
    return std::nullopt;
}

QString LibrarySnapshot::path(const QString &sectionID) const
{
    QStringList titles;
    QString current = sectionID;
    // Each id is visited once, so a loop of container links in a hand-edited snapshot cannot spin forever.
    QSet<QString> seen;
    while (!seen.contains(current)) {
        seen.insert(current);
        if (const auto s = sectionsByID.constFind(current); s != sectionsByID.cend()) {
            titles.prepend(s->title);
        } else if (const auto g = groupsByID.constFind(current); g != groupsByID.cend()) {
            titles.prepend(g->title);
        } else if (const auto nb = notebooksByID.constFind(current); nb != notebooksByID.cend()) {
            titles.prepend(nb->title);
            break;
        }
        auto next = containerOf.constFind(current);
        if (next == containerOf.cend()) {
            next = notebookOf.constFind(current);
            if (next == notebookOf.cend())
                break;
        }
        if (*next == current)
            break;
        current = *next;
    }
    return titles.join(QStringLiteral(" \u203A "));
}

QList<PageInfo> LibrarySnapshot::subpages(const QString &pageID) const
{
    QList<PageInfo> out;
    const auto page = pagesByID.constFind(pageID);
    if (page == pagesByID.cend())
        return out;
    const auto section = sectionsByID.constFind(page->sectionID);
    if (section == sectionsByID.cend())
        return out;
    for (const PageInfo &p : section->pages)
        if (p.parentID == pageID)
            out.append(p);
    return out;
}

QList<PageInfo> LibrarySnapshot::pageFamily(const QString &pageID) const
{
    // Depth first with an explicit stack: a long chain of subpages must not exhaust the call stack.
    QList<PageInfo> out;
    QSet<QString> visited;
    QList<QString> stack{pageID};
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const auto page = pagesByID.constFind(id);
        if (page == pagesByID.cend())
            continue;
        out.append(*page);
        const QList<PageInfo> subs = subpages(id);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it)
            stack.append(it->id);
    }
    return out;
}
