#include "Storage/HeaderReading.h"

#include "Storage/DateCoding.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HeaderReading {

namespace {

constexpr qsizetype kFirstRead = 4096;
constexpr qsizetype kLaterRead = 65536;
constexpr qsizetype kReadLimit = 4000001;

} // namespace

NativePath::NativePath(QStringView path)
{
    m_ascii.resize(path.size() + 1);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c >= 0x80) {
            m_encoded = QFile::encodeName(path.toString());
            return;
        }
        m_ascii[i] = char(c);
    }
    m_ascii[path.size()] = '\0';
}

QString decodedName(QByteArrayView name)
{
    if (std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(name);
    return QFile::decodeName(name.toByteArray());
}

std::optional<QString> strictUtf8(QByteArrayView bytes, bool keepByteOrderMark)
{
    QStringDecoder decoder(QStringDecoder::Utf8, keepByteOrderMark
                                                     ? QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom
                                                     : QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

qsizetype readUpTo(int fd, char *into, qsizetype count)
{
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, into + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::optional<QString> readTextFile(const QString &path, bool keepByteOrderMark)
{
    struct stat st;
    return readTextFile(path, st, keepByteOrderMark);
}

std::optional<QString> readTextFile(const QString &path, struct stat &st, bool keepByteOrderMark)
{
    st.st_mode = 0;
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // A pipe, a device or a folder under a meta file's name is not one: reading it would give nothing (or
    // never end), and a repair written over it would replace another program's file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Meta files are small: one read usually holds the whole file, and only a full buffer asks for more.
    char buffer[4096];
    ssize_t got;
    do
        got = ::read(fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    bool ok = got >= 0;
    QByteArray bytes;
    if (ok && got == qsizetype(sizeof buffer)) {
        bytes = QByteArray(buffer, got);
        qsizetype capacity = bytes.size() * 4;
        while (ok) {
            const qsizetype done = bytes.size();
            bytes.resize(capacity);
            const qsizetype more = readUpTo(fd, bytes.data() + done, capacity - done);
            ok = more >= 0;
            bytes.truncate(done + std::max<qsizetype>(more, 0));
            if (more < capacity - done)
                break;
            capacity *= 2;
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return strictUtf8(bytes.isEmpty() ? QByteArrayView(buffer, got) : QByteArrayView(bytes), keepByteOrderMark);
}

namespace {

// Where the front matter's closing line is in `bytes`: `at` is the line feed before its dashes and
// `end` lies just past the line, or both are -1 when no closing line is in them yet. Mirrors the
// splitter's rule: the first line that starts with "---" and has nothing after the dashes closes the
// block (followed by a line end, or the end of the file).
struct ClosingLine {
    qsizetype at = -1;
    qsizetype end = -1;
};

ClosingLine closingLine(QByteArrayView bytes, bool atEnd)
{
    const qsizetype n = bytes.size();
    qsizetype from = 3;
    while (true) {
        // Line by line: the front matter is a few short lines, where a substring search costs far more
        // in setting up than in searching.
        const void *feed = from < n ? std::memchr(bytes.data() + from, '\n', size_t(n - from)) : nullptr;
        if (!feed)
            return {};
        const qsizetype at = static_cast<const char *>(feed) - bytes.data();
        if (n - at < 4 || bytes[at + 1] != '-' || bytes[at + 2] != '-' || bytes[at + 3] != '-') {
            from = at + 1;
            continue;
        }
        const qsizetype after = at + 4;
        if (after == n)
            return atEnd ? ClosingLine{at, n} : ClosingLine{};
        const char c = bytes[after];
        if (c == '\n')
            return {at, after + 1};
        if (c == '\r') {
            if (after + 1 < n)
                return {at, bytes[after + 1] == '\n' ? after + 2 : after + 1};
            return atEnd ? ClosingLine{at, n} : ClosingLine{};
        }
        from = at + 1;
    }
}

bool hasDate(const YAMLMap &meta, QStringView key)
{
    const std::optional<QString> v = meta.value(key);
    return v && DateCoding::parse(*v).has_value();
}

// The one form every date the library writes has, "2024-03-01T09:00:00Z", read straight into its
// instant: a page's two dates would else cost more than the rest of its front matter. Nothing for any
// other text, which the general reading decides; for this form both give the same UTC time.
std::optional<QDateTime> writtenDate(QStringView v)
{
    if (v.size() != 20 || v[4] != u'-' || v[7] != u'-' || v[10] != u'T' || v[13] != u':' || v[16] != u':' ||
        v[19] != u'Z')
        return std::nullopt;
    auto number = [v](qsizetype at, qsizetype count, int &out) {
        int n = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = v[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            n = n * 10 + (c - u'0');
        }
        out = n;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second))
        return std::nullopt;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Year 0 is no year of the calendar the general reading uses: it decides that one.
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && leap) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Days since 1970-01-01 in the proleptic Gregorian calendar (the civil-from-days inverse).
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = qint64(era) * 146097 + dayOfEra - 719468;
    return QDateTime::fromMSecsSinceEpoch(((days * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000, Qt::UTC);
}

// Most values read back as they stand: then a date is read from the text itself, with no copy.
std::optional<QDateTime> dateIn(QStringView value)
{
    if (std::optional<QDateTime> written = writtenDate(value))
        return written;
    const bool plain = !(value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')) &&
                       value != u"~" && value != u"null" && !value.contains(u'#');
    return plain ? DateCoding::parse(value) : DateCoding::parse(YAMLMap::unquote(value));
}

// Most pages of a library repeat a handful of tag lists; pages with the same list share one copy,
// which keeps a large library's snapshot smaller and spares parsing the same list again and again.
QStringList tagsOf(QStringView raw)
{
    thread_local QHash<QString, QStringList> recent;
    // Looked up without a copy of the text; only a new list's key is copied.
    if (const auto it = recent.constFind(QString::fromRawData(raw.data(), raw.size())); it != recent.cend())
        return *it;
    PageDocument doc;
    doc.meta.entries.append(YAMLMap::Entry{QStringLiteral("tags"), raw.toString()});
    QStringList tags = doc.tags();
    if (recent.size() >= 512)
        recent.clear();
    recent.insert(raw.toString(), tags);
    return tags;
}

// Decodes strictly into `into`, reusing its room: nothing is allocated once it has held a longer text.
bool decodeInto(QByteArrayView bytes, QString &into)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    into.resize(decoder.requiredSpace(bytes.size()));
    const QChar *end = decoder.appendToBuffer(into.data(), bytes);
    into.truncate(end - into.constData());
    return !decoder.hasError();
}

bool isNameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// The front matter of nearly every page: nothing but lines "name: value", the name of ASCII letters,
// digits, '_' and '-' and opening with a letter. Every reading of front matter takes such a line for one
// key and its value, so the facts are taken straight from the lines, with no general parse and no test of
// whether the block is front matter at all. False, with nothing taken, for any other block.
bool takePlainKeys(QStringView text, PageFacts &facts)
{
    QVarLengthArray<std::pair<QStringView, QStringView>, 16> keys;
    // Line by line, an empty line included (which ends the test): a tokenizer, or a search call per line,
    // costs more than the line's own test.
    for (qsizetype at = 0, feed = 0; feed < text.size(); at = feed + 1) {
        for (feed = at; feed < text.size() && text[feed] != u'\n';)
            ++feed;
        const QStringView line = text.sliced(at, feed - at);
        const char16_t first = line.isEmpty() ? 0 : line.front().unicode();
        if (!((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z')))
            return false;
        qsizetype colon = 1;
        while (colon < line.size() && isNameChar(line[colon].unicode()))
            ++colon;
        if (colon == line.size() || line[colon] != u':' || (colon + 1 < line.size() && line[colon + 1] != u' '))
            return false;
        qsizetype from = colon + 1, to = line.size();
        while (from < to && (line[from] == u' ' || line[from] == u'\t'))
            ++from;
        while (to > from && (line[to - 1] == u' ' || line[to - 1] == u'\t'))
            --to;
        // A value that opens or ends with some other blank is left to the general reading, which knows them all.
        if (from < to && (line[from].unicode() > 0x7f || line[to - 1].unicode() > 0x7f))
            return false;
        keys.append({line.first(colon), line.sliced(from, to - from)});
    }
    if (keys.isEmpty())
        return false;
    for (const auto &[key, raw] : keys)
        facts.take(key, raw);
    return true;
}

// The common page: front matter with plain line feeds that closes within the first read. Decodes and
// parses just the front matter, with no copies of the text on the way. Nothing when the slower, general
// reading has to decide.
std::optional<PageDocument> quickHeader(QByteArrayView bytes, bool atEnd, QString &text, FirstRead *flat)
{
    if (bytes.size() < 4 || bytes[3] != '\n')
        return std::nullopt;
    const ClosingLine closing = closingLine(bytes, atEnd);
    if (closing.at < 0 || bytes.first(closing.end).contains('\r'))
        return std::nullopt;
    if (closing.at == 3)
        return PageDocument{}; // "---" right after "---": two rules, no front matter
    if (!decodeInto(bytes.sliced(4, closing.at - 4), text))
        return std::nullopt;
    if (flat) {
        PageFacts facts;
        if (takePlainKeys(text, facts)) {
            flat->facts = std::move(facts);
            flat->flat = true;
            return PageDocument{};
        }
    }
    if (!PageDocument::looksLikeFrontMatter(text))
        return PageDocument{}; // a rule and a passage, not front matter
    if (flat) {
        // Most pages: one line per key, read without building a map.
        PageFacts facts;
        if (YAMLMap::visitFlat(text, [&facts](QStringView key, QStringView raw) { facts.take(key, raw); })) {
            flat->facts = std::move(facts);
            flat->flat = true;
            return PageDocument{};
        }
    }
    return PageDocument{YAMLMap::parse(text), QString()};
}

} // namespace

void PageFacts::take(QStringView k, QStringView raw)
{
    auto first = [this](unsigned bit) {
        const bool isFirst = !(seen & bit);
        seen |= bit;
        return isFirst;
    };
    auto nonEmpty = [](QString v) { return v.isEmpty() ? std::nullopt : std::optional<QString>(std::move(v)); };
    auto value = [raw] { return YAMLMap::unquote(raw.trimmed()); };
    if (k == u"id") {
        if (first(1))
            id = value();
    } else if (k == u"title") {
        if (first(2))
            title = value();
    } else if (k == u"created") {
        if (first(4))
            created = dateIn(raw.trimmed());
    } else if (k == u"modified") {
        if (first(8))
            modified = dateIn(raw.trimmed());
    } else if (k == u"color") {
        if (first(16))
            color = nonEmpty(value());
    } else if (k == u"parent") {
        if (first(32))
            parent = nonEmpty(value());
    } else if (k == u"mode") {
        if (first(64))
            mode = nonEmpty(value());
    } else if (k == u"tags") {
        hasTags = true;
        if (first(128))
            tagsRaw = raw;
    } else if (k == u"order") {
        hasOrder = true;
        if (first(256))
            orderRaw = raw;
    } else if (k == u"pinned") {
        hasPinned = true;
        if (first(512))
            pinnedRaw = raw;
    }
}

PageFacts PageFacts::of(const YAMLMap &meta)
{
    PageFacts f;
    for (const YAMLMap::Entry &e : meta.entries)
        f.take(e.key, e.raw);
    return f;
}

void PageRepair::apply(YAMLMap &meta) const
{
    const std::optional<QString> current = meta.value(u"id");
    if (!current || current->isEmpty())
        meta.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(id));
    if (!meta.contains(u"title"))
        meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(title));
    if (!hasDate(meta, u"created"))
        meta.setRaw(QStringLiteral("created"), DateCoding::internet(created));
    if (!hasDate(meta, u"modified"))
        meta.setRaw(QStringLiteral("modified"), DateCoding::internet(modified));
    if (order && !meta.contains(u"order"))
        meta.setRaw(QStringLiteral("order"), QString::number(*order));
    if (parent && !meta.contains(u"parent"))
        meta.setRaw(QStringLiteral("parent"), YAMLMap::quoteIfNeeded(*parent));
}

QString baseNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 ? path.mid(slash + 1, dot - slash - 1) : path.mid(slash + 1);
}

PageInfo pageFrom(PageFacts &&facts, const QString &url, const QString &sectionID, const QDateTime &fileTime)
{
    PageInfo page;
    page.id = std::move(facts.id);
    page.title = facts.title ? std::move(*facts.title) : baseNameOf(url);
    page.url = url;
    page.created = facts.created.value_or(fileTime);
    page.modified = facts.modified.value_or(fileTime);
    if (facts.hasTags)
        page.tags = tagsOf(facts.tagsRaw);
    if (facts.hasOrder)
        page.order = YAMLMap::intFromRaw(facts.orderRaw);
    page.pinned = facts.hasPinned && YAMLMap::boolFromRaw(facts.pinnedRaw).value_or(false);
    page.color = std::move(facts.color);
    page.parentID = std::move(facts.parent);
    page.mode = std::move(facts.mode);
    page.sectionID = sectionID;
    return page;
}

PageDocument headerOf(int fd, qint64 size, FirstRead *flat, QString *text)
{
    char first[kFirstRead];
    const qsizetype want = size >= 0 && size < kFirstRead ? qsizetype(size) : kFirstRead;
    const qsizetype got = want > 0 ? readUpTo(fd, first, want) : 0;
    if (got <= 0)
        return {};
    QByteArrayView view(first, got);
    bool atEnd = got < kFirstRead;
    while (view.startsWith("\xEF\xBB\xBF")) // as many byte-order marks as the store's reading drops
        view = view.sliced(3);
    if (!view.startsWith("---"))
        return {};
    QString ownText;
    if (std::optional<PageDocument> quick = quickHeader(view, atEnd, text ? *text : ownText, flat))
        return std::move(*quick);

    QByteArray bytes(view.data(), view.size());
    while (true) {
        const qsizetype end = closingLine(bytes, atEnd).end;
        if (end >= 0) {
            // Only the front matter is decoded: callers use the header's meta alone.
            if (std::optional<QString> decoded = strictUtf8(QByteArrayView(bytes).first(end))) {
                if (auto parts = PageDocument::split(*decoded))
                    return PageDocument{YAMLMap::parse(parts->frontMatter), parts->body};
                return {};
            }
            // Not UTF-8 within the front matter: fall through to reading everything and decoding leniently.
        }
        if (atEnd || bytes.size() >= kReadLimit)
            break;
        const qsizetype had = bytes.size();
        bytes.resize(had + kLaterRead);
        const qsizetype more = readUpTo(fd, bytes.data() + had, kLaterRead);
        bytes.truncate(had + std::max<qsizetype>(more, 0));
        if (more < kLaterRead)
            atEnd = true;
        if (more <= 0)
            break;
    }
    return PageDocument::parse(QString::fromUtf8(bytes));
}

} // namespace HeaderReading
