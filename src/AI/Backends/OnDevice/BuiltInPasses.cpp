/*
 * Answers a pass by asking the model about a page piece by piece and joining the replies. `run`
 * splits the prompt around its page; `Run` measures the wording around the page, plans a part size
 * with `fits` and `largestPart`, and hands the pieces from `parts` to `attempt`. A failed piece is
 * cut again by the same `parts` and goes back through `attempt` one level deeper. `Run::reply` has
 * to measure first, because the token estimates in `attempt` rest on its counts. Part sizes are
 * counted in characters as `Graphemes::count` sees them, not in UTF-16 units.
 */
#include "AI/Backends/OnDevice/BuiltInPasses.h"
#include "AI/Backends/PassSchemas.h"

#include "AI/Backends/BuiltInAI.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/OnDevice/OnDeviceModel.h"
#include "Advice/TextUnits.h"
#include "Platform/Graphemes.h"

#include <QJsonArray>

#include <algorithm>

namespace BuiltInPasses {
namespace {

// The device model's window and what is kept free of it: when the parts are planned, and again when a part's
// reply is bounded.
constexpr qint64 window = 4096;
// Set aside in `fits` on top of the expected reply. It exceeds `askingMargin` by 144, so a token
// figure that passes `fits` leaves at least 144 tokens more than its `need` when the part is
// asked.
constexpr qint64 planningMargin = 160;
constexpr qint64 askingMargin = 16;
constexpr int unsplitReplyTokens = 1365;
constexpr int smallestPartCharacters = 400;
// Parts at depth 0, 1 and 2 may still be cut after a failure; one at depth 3 passes its failure
// on.
constexpr int deepestCut = 2;

struct Line {
    QString text;
    qsizetype characters;
};

// Counts a line break after every line, the last one too, so the result is one more than the
// joined text: lines of 2 and 1 characters give 3 + 2 = 5 for a joined text of 4.
qsizetype size(const QList<Line> &lines)
{
    qsizetype total = 0;
    for (const Line &line : lines)
        total += line.characters + 1;
    return total;
}

// Where each character of the text begins, in UTF-16 offsets.
QList<qsizetype> characterStarts(const QString &text)
{
    QList<qsizetype> starts;
    TextUnits::forEachCharacter(text, [&](QStringView cluster, char32_t) {
        starts.append(cluster.data() - text.constData());
    });
    return starts;
}

// Packs blocks into parts in order, with `m_current` holding the part being filled. A block that
// doesn't fit beside it starts a new part, and one too big for a whole part is taken line by line.
// `finish` must come last, or the lines still in `m_current` are lost.
class Cutter {
public:
    explicit Cutter(int limit) : m_limit(limit) {}

    void add(const QList<Line> &block)
    {
        if (size(m_current) + size(block) <= m_limit) {
            m_current += block;
            return;
        }
        flush();
        if (size(block) <= m_limit) {
            m_current = block;
            return;
        }
        for (const Line &line : block) {
            // A line that has to be cut also passes this test, so `m_current` is empty by the time
            // `cut` overwrites it.
            if (size(m_current) + line.characters + 1 > m_limit)
                flush();
            if (line.characters + 1 <= m_limit)
                m_current.append(line);
            else
                cut(line.text);
        }
    }

    QStringList finish()
    {
        flush();
        return m_parts;
    }

private:
    // Moves heads of at most `m_limit` characters to `m_parts` and leaves the tail in `m_current`,
    // where later lines may join it. With a limit of 10, "hello wonderful world" gives the parts
    // "hello" and "wonderful" and keeps "world".
    void cut(QString rest)
    {
        QList<qsizetype> starts = characterStarts(rest);
        while (starts.size() > m_limit) {
            qsizetype space = -1;
            for (qsizetype i = m_limit; i >= 0; --i) {
                const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : rest.size();
                if (end - starts[i] == 1 && rest[starts[i]] == u' ') {
                    space = i;
                    break;
                }
            }
            const qsizetype headEnd = space >= 0 ? starts[space] : starts[m_limit];
            const QString head = rest.left(headEnd);
            // A line that opens with spaces would give a head of nothing but them: no part to ask about.
            if (!TextUnits::trimChars(head, spacesAndTabs).isEmpty())
                m_parts.append(head);
            qsizetype from = headEnd;
            // Dropping the spaces also moves the loop on when the space found is the first
            // character and the head is empty.
            while (from < rest.size() && rest[from] == u' ')
                ++from;
            rest = rest.mid(from);
            starts = characterStarts(rest);
        }
        m_current = {Line{rest, starts.size()}};
    }

    void flush()
    {
        const bool blank = std::all_of(m_current.begin(), m_current.end(), [](const Line &line) {
            return TextUnits::trimChars(line.text, spacesAndTabs).isEmpty();
        });
        if (!blank) {
            QStringList texts;
            for (const Line &line : m_current)
                texts.append(line.text);
            m_parts.append(texts.join(u'\n'));
        }
        m_current.clear();
    }

    const int m_limit;
    QList<Line> m_current;
    QStringList m_parts;
};

// Sets the maximum by property name, going down through nested objects and array items that have
// properties. A list whose name isn't in `caps` keeps its own limit, though lists inside its items
// are still capped.
QJsonObject cappedLists(QJsonObject schema)
{
    static const QHash<QString, int> caps{{u"polished"_qs, 8}, {u"source"_qs, 24},  {u"points"_qs, 6},
                                          {u"checklist"_qs, 8}, {u"elements"_qs, 10}, {u"entities"_qs, 6}};
    if (!schema.value(u"properties").isObject())
        return schema;
    QJsonObject properties = schema.value(u"properties").toObject();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject property = it.value().toObject();
        const QString type = property.value(u"type").toString();
        if (type == u"array") {
            if (caps.contains(it.key()))
                property.insert(u"maxItems", caps.value(it.key()));
            if (property.value(u"items").isObject())
                property.insert(u"items", cappedLists(property.value(u"items").toObject()));
        } else if (type == u"object") {
            property = cappedLists(property);
        } else {
            continue;
        }
        it.value() = property;
    }
    schema.insert(u"properties", properties);
    return schema;
}

// One run's plan and its count of parts, which grows when a part is asked again in halves.
class Run {
public:
    Run(Kind kind, Split split, const Operations &operations, const std::stop_token &stop, ClaudeTiming &timing)
        : m_kind(kind), m_system(systemPrompt(kind)), m_split(std::move(split)), m_operations(operations),
          m_stop(stop), m_timing(timing)
    {
    }

    QString reply()
    {
        m_frameTokens = m_operations.count(m_system, m_split.before + m_split.after);
        const qint64 pageTokens = qint64(m_operations.count(m_system, m_split.before + m_split.page + m_split.after)) -
                                  m_frameTokens;
        const qint64 per = pageTokens > 1 ? pageTokens : 1;
        // At least 1, so that an empty page doesn't leave `attempt` dividing by zero.
        m_charactersPerToken = std::max(double(Graphemes::count(m_split.page)) / double(per), 1.0);
        QStringList results;
        if (fits(pageTokens)) {
            results = attempt(m_split.page, 0);
        } else {
            const qint64 tokens = largestPart();
            // Takes a tenth off because a piece may hold more tokens per character than the page's
            // average: 1280 tokens at 4 characters each give 4608, not 5120.
            const int limit = std::max(int(m_charactersPerToken * double(tokens) * 0.9), smallestPartCharacters);
            const QStringList pieces = parts(m_split.page, limit);
            m_total = int(pieces.size());
            for (const QString &piece : pieces)
                results += attempt(piece, 0);
        }
        if (m_kind == Kind::advice)
            return results.size() == 1 ? results.first() : mergeAdvice(results);
        return mergeClean(results);
    }

private:
    // The reply a piece of `tokens` needs: advice is about the same length for any page, a clean version
    // grows with it.
    qint64 need(qint64 tokens) const { return m_kind == Kind::advice ? 1100 : tokens * 3 / 2 + 220; }
    // With a frame of 500 tokens, a clean-up part of 1286 fits (500 + 1286 + 2149 + 160 = 4095)
    // and one of 1287 doesn't.
    bool fits(qint64 tokens) const { return m_frameTokens + tokens + need(tokens) + planningMargin <= window; }

    // The largest piece that fits, to within 8 tokens.
    qint64 largestPart() const
    {
        if (!fits(2))
            return 1;
        qint64 lo = 2;
        qint64 hi = 4;
        while (fits(hi)) {
            lo = hi;
            hi *= 2;
        }
        // `lo` fits and `hi` doesn't, before and after each step, so `lo` can be returned whatever
        // gap is left.
        while (hi - lo > 8) {
            const qint64 mid = (lo + hi) / 2;
            (fits(mid) ? lo : hi) = mid;
        }
        return lo;
    }

    // Gives one reply or, after a failure, the replies of the smaller pieces in page order, so the
    // merge gets them in sequence.
    QStringList attempt(const QString &part, int depth)
    {
        if (m_stop.stop_requested())
            throw OnDeviceModel::Cancelled();
        ++m_done;
        const int shown = std::max(m_total, m_done);
        if (shown > 1 && m_operations.progress)
            m_operations.progress(m_done, shown);
        const qsizetype characters = Graphemes::count(part);
        const qint64 tokens = qint64(double(characters) / m_charactersPerToken) + 1;
        const qint64 room = window - m_frameTokens - tokens - askingMargin;
        // Half as much again as the expected reply, held to the room left but no lower than 64. In
        // a clean-up, 1000 characters at 4 a token count as 251 tokens, need 596 and may take 894
        // if there is room.
        const int maxTokens = int(std::max(std::min(need(tokens) * 3 / 2, room), qint64(64)));
        // Carries the failure out of the handler. The code after it runs only when something was
        // thrown, so `retryable` gets a pointer that isn't null.
        std::exception_ptr failure;
        try {
            const QString reply = m_operations.ask(m_system, m_split.before + part + m_split.after, maxTokens);
            if (m_kind == Kind::advice)
                return {reply};
            return {sourced(reply, part, m_system + m_split.before + m_split.after, m_timing)};
        } catch (...) {
            failure = std::current_exception();
        }
        // May give more than two pieces, as blocks are kept whole where they fit, or just one,
        // which ends the retries.
        const QStringList halves = parts(part, int(characters / 2 + 1));
        if (depth > deepestCut || halves.size() < 2 || !retryable(failure, m_stop))
            std::rethrow_exception(failure);
        // Takes back the failed part and counts its pieces instead: if part 2 of 3 splits in two,
        // the next call shows 2 of 4.
        --m_done;
        m_total += int(halves.size()) - 1;
        m_timing.log([&] {
            return QStringLiteral("built-in AI: a part of %1 characters didn't fit or read; again in %2 parts")
                .arg(characters)
                .arg(halves.size());
        });
        QStringList results;
        for (const QString &half : halves)
            results += attempt(half, depth + 1);
        return results;
    }

    const Kind m_kind;
    const QString m_system;
    const Split m_split;
    const Operations &m_operations;
    const std::stop_token m_stop;
    ClaudeTiming &m_timing;
    qint64 m_frameTokens = 0;
    double m_charactersPerToken = 1.0;
    // Parts are asked one after another on one thread, so the count needs no lock.
    int m_done = 0;
    int m_total = 1;
};

} // namespace

std::optional<Kind> kind(const std::optional<QString> &schemaName)
{
    if (schemaName == PassSchema::cleanUp().name)
        return Kind::cleanUp;
    if (schemaName == PassSchema::advice().name)
        return Kind::advice;
    return std::nullopt;
}

QString systemPrompt(Kind kind)
{
    if (kind == Kind::cleanUp)
        return QStringLiteral(
            "You clean up the user's own rough notes. Rewrite the text in <page> as clear sections: short headings, "
            "grammar fixed, fragments made into sentences, bullets grouped. Keep every fact, number and name. Invent "
            "nothing. Plain text only.\n"
            "One entry per section, in order: heading, a short heading; markdown, the section's text. Leave remove "
            "and order empty.");
    return QStringLiteral(
        "You help with the user's own notes. Read <page> (and <mode>, <hints>, <methodology> when given) and reply "
        "in the required format.\n"
        "read: one or two sentences: what the note is about and what the person is working toward.\n"
        "mode: general, meeting, sales, research, build, bant, spiced or kickoff.\n"
        "checklist: each checklist item of the note type, present true or false, note a one-line reason.\n"
        "points: the most useful first, at most six. kind: gap (something missing), action (a next step), question "
        "(for the next call, 15 words at most), recommendation, and when <mode> says \"Advice looks for\" them: "
        "objection (pushback or a concern), budget (money, price, approvals, renewal) or decision_maker (who "
        "decides or signs, with their role). source: note, or methodology or suggestion for a question. quote: the "
        "exact words in <page> it is about. owner and due only when <page> says them.\n"
        "elements: only with a <methodology>: each element, status known, partial or missing.\n"
        "entities: each real person (name, company) and each company named in <page>.\n"
        "Only what <page> says. Nothing invented.");
}

QJsonObject capped(const QJsonObject &schema)
{
    QJsonObject result = schema;
    QJsonObject properties = result.value(u"properties").toObject();
    QJsonObject polished = properties.value(u"polished").toObject();
    QJsonObject items = polished.value(u"items").toObject();
    // All four levels are checked before anything is written back, so a schema without `polished`
    // sections doesn't gain them.
    if (result.value(u"properties").isObject() && properties.value(u"polished").isObject() &&
        polished.value(u"items").isObject() && items.value(u"properties").isObject()) {
        QJsonObject itemProperties = items.value(u"properties").toObject();
        itemProperties.remove(u"source");
        // `source` leaves the required names too, which would otherwise demand a property the
        // schema no longer has.
        QJsonArray required;
        for (const QJsonValue &name : items.value(u"required").toArray())
            if (name != QJsonValue(u"source"_qs))
                required.append(name);
        items.insert(u"properties", itemProperties);
        items.insert(u"required", required);
        polished.insert(u"items", items);
        properties.insert(u"polished", polished);
        result.insert(u"properties", properties);
    }
    return cappedLists(result);
}

std::optional<Split> split(const QString &prompt)
{
    static const QString open = QStringLiteral("<page>\n");
    static const QString close = QStringLiteral("\n</page>");
    const qsizetype start = prompt.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype pageStart = start + open.size();
    const qsizetype end = prompt.indexOf(close, pageStart);
    if (end < 0)
        return std::nullopt;
    return Split{prompt.left(pageStart), prompt.mid(pageStart, end - pageStart), prompt.mid(end)};
}

// Gives back at least one part: the text whole when it fits or the limit isn't positive, and also
// when it is all blank.
QStringList parts(const QString &text, int limit)
{
    if (limit <= 0 || Graphemes::count(text) <= limit)
        return {text};
    QList<QList<Line>> blocks;
    QList<Line> block;
    for (const QString &line : text.split(u'\n')) {
        // A heading opens a new block, while a blank line closes the block it belongs to.
        if (line.startsWith(u'#') && !block.isEmpty())
            blocks.append(std::exchange(block, {}));
        block.append(Line{line, Graphemes::count(line)});
        if (TextUnits::trimChars(line, spacesAndTabs).isEmpty())
            blocks.append(std::exchange(block, {}));
    }
    if (!block.isEmpty())
        blocks.append(block);
    Cutter cutter(limit);
    for (const QList<Line> &each : std::as_const(blocks))
        cutter.add(each);
    QStringList result = cutter.finish();
    return result.isEmpty() ? QStringList{text} : result;
}

int countTokens(const QString &instructions, const QString &text, const TokenCount &platform)
{
    if (platform) {
        // Both counts have to come from the platform; if either is missing, both are estimated.
        // The 2 covers what the two divisions round down: 100 and 50 characters give 33 + 16 + 2 =
        // 51.
        const auto a = platform(instructions, true);
        const auto b = platform(text, false);
        if (a && b)
            return *a + *b;
    }
    return int(Graphemes::count(instructions) / 3 + Graphemes::count(text) / 3 + 2);
}

// An unknown exception counts as worth retrying, and so does a failure of a kind other than
// `Other`; an `Other` is told apart by its exact text. `error` must not be null, as it is rethrown
// to read its type.
bool retryable(const std::exception_ptr &error, const std::stop_token &stop)
{
    if (stop.stop_requested())
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const OnDeviceModel::Cancelled &) {
        return false;
    } catch (const ClaudeFailureError &e) {
        const auto *other = std::get_if<ClaudeFailure::Other>(&e.failure().value);
        return !other || other->text == BuiltInAI::tooLong || other->text == BuiltInAI::notFinished;
    } catch (...) {
        return true;
    }
}

QString progressText(Kind kind, int done, int total)
{
    return (kind == Kind::advice ? u"Reading"_qs : u"Cleaning"_qs) + QStringLiteral(" part %1 of %2…").arg(done).arg(total);
}

QString run(Kind kind, const QString &prompt, const Operations &operations, const std::stop_token &stop,
            ClaudeTiming &timing)
{
    const auto parted = split(prompt);
    // With no page there is nothing to cut: one question, no retry, and the reply goes back as it
    // came.
    if (!parted)
        return operations.ask(systemPrompt(kind), prompt, unsplitReplyTokens);
    return Run(kind, *parted, operations, stop, timing).reply();
}

} // namespace BuiltInPasses
