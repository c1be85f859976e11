#include "Storage/Naming.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>

namespace {

// Longest name, in characters the user sees, made from a title.
constexpr int maxCharacters = 120;
// Linux file systems allow 255 bytes per name. A page name also carries " 99", ".md" or
// ".assets" and, while it is written or renamed, up to 17 bytes of temporary decoration, so the
// stem keeps well clear of the limit.
constexpr int maxBytes = 200;

bool isWhitespace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) { return isWhitespace(c) || isNewline(c); }

bool isControl(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

template <typename Pred>
QString trimmed(const QString &s, Pred pred)
{
    const QList<uint> scalars = s.toUcs4();
    qsizetype begin = 0, end = scalars.size();
    while (begin < end && pred(scalars[begin]))
        ++begin;
    while (end > begin && pred(scalars[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()) + begin, end - begin);
}

// The first `count` user-perceived characters that also fit in `bytes` bytes of UTF-8.
QString leadingGraphemes(const QString &s, int count, int bytes)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype cut = 0;
    int seen = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        if (QStringView(s).left(next).toUtf8().size() > bytes)
            break;
        cut = next;
        ++seen;
    }
    return s.left(cut);
}

} // namespace

QString Naming::fileName(const QString &title)
{
    QString result;
    {
        const QString t = trimmed(title, isWhitespaceOrNewline);
        result.reserve(t.size());
        for (const char32_t c : t.toUcs4()) {
            if (c == U'/' || c == U':' || c == U'\\' || c == 0 || isControl(c) || isNewline(c))
                result += u'-';
            else
                result += QString::fromUcs4(&c, 1);
        }
    }
    // Stripping dots can uncover spaces and trimming can uncover dots (". . ."), so both repeat
    // until neither changes anything: a name must never start with a dot, or the page would hide.
    for (;;) {
        qsizetype dots = 0;
        while (dots < result.size() && result[dots] == u'.')
            ++dots;
        const QString next = trimmed(result.mid(dots), isWhitespace);
        if (next == result)
            break;
        result = next;
    }
    const QString cut = leadingGraphemes(result, maxCharacters, maxBytes);
    if (cut.size() != result.size())
        result = trimmed(cut, isWhitespace);
    if (result.isEmpty())
        return QStringLiteral("Untitled");
    return result;
}

namespace {

// Every name in the folder, lower-cased; none when it can't be listed.
QSet<QString> takenNames(const QString &folder)
{
    QSet<QString> taken;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    taken.reserve(names.size());
    for (const QString &name : names)
        taken.insert(name.toLower());
    return taken;
}

struct FreeName {
    QString name;
    QString assets; // the page's attachment folder; empty for anything else
};

// The first of "stem.ext", "stem 2.ext", … not in `taken` (an item's own names in `except` don't count).
FreeName firstFree(const QString &stem, const std::optional<QString> &ext, const QSet<QString> &taken,
                   const QString &exceptName = {}, const QString &exceptAssets = {})
{
    const bool isPage = ext && *ext == QStringLiteral("md");
    for (qint64 n = 1;; ++n) {
        const QString stemN = n == 1 ? stem : stem + u' ' + QString::number(n);
        const QString candidate = ext ? stemN + u'.' + *ext : stemN;
        const QString lower = candidate.toLower();
        if (taken.contains(lower) && lower != exceptName)
            continue;
        if (!isPage)
            return {candidate, {}};
        const QString assets = (stemN + QStringLiteral(".assets")).toLower();
        if (taken.contains(assets) && assets != exceptAssets)
            continue;
        return {candidate, assets};
    }
}

QString inFolder(const QString &folder, const QString &name)
{
    const QString base = QDir::cleanPath(folder);
    return base == u"/" ? QString(base + name) : QString(base + u'/' + name);
}

} // namespace

QString Naming::unique(const QString &stem, const std::optional<QString> &ext, const QString &folder,
                       const std::optional<QString> &except, const QStringList &alsoTaken)
{
    QString exceptName, exceptAssets;
    if (except) {
        const QString name = QFileInfo(*except).fileName();
        exceptName = name.toLower();
        exceptAssets = (splitExtension(name).stem + QStringLiteral(".assets")).toLower();
    }
    QSet<QString> taken = takenNames(folder);
    for (const QString &name : alsoTaken) {
        taken.insert(name.toLower());
        // A page's attachment folder goes with its name.
        if (const SplitName split = splitExtension(name); split.extension == QStringLiteral("md"))
            taken.insert((split.stem + QStringLiteral(".assets")).toLower());
    }
    return inFolder(folder, firstFree(stem, ext, taken, exceptName, exceptAssets).name);
}

Naming::Folder::Folder(const QString &folder) : m_folder(folder), m_taken(takenNames(folder)) {}

QString Naming::Folder::unique(const QString &stem, const std::optional<QString> &ext)
{
    const FreeName free = firstFree(stem, ext, m_taken);
    m_taken.insert(free.name.toLower());
    if (!free.assets.isEmpty())
        m_taken.insert(free.assets);
    return inFolder(m_folder, free.name);
}

Naming::SplitName Naming::splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, std::nullopt};
    return {name.left(dot), name.mid(dot + 1)};
}

QByteArray Naming::orderKey(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return text.normalized(QString::NormalizationForm_C).toUtf8();
    return text.toLatin1();
}
