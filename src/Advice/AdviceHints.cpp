#include "Advice/AdviceRules.h"

#include "Advice/IcuRegex.h"
#include "Advice/NoteMode.h"
#include "Advice/NoteTypeRules.h"
#include "Advice/TextUnits.h"

#include <unicode/listformatter.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString selfOwner = QStringLiteral(R"(^(-\s*(\[ \]\s*)?)?(i|we|[a-z]+) (to|will) )");
const QString namedOwner = QStringLiteral(R"(^[A-Z][a-z]+ (to|will)\b)");
const QString noRole = QStringLiteral(" has no role noted.");

// Any role word standing between word boundaries.
const QString &rolePattern()
{
    static const QString pattern = []() -> QString {
        QStringList words;
        for (const QString &word : AdviceRules::roleWords())
            words.append(IcuRegex::escaped(word));
        return u"\\b(?:"_s + words.join(u'|') + u")\\b"_s;
    }();
    return pattern;
}

// Whether the line says what the person's role is, right after their name and before a comma or semicolon.
bool hasRole(const QString &line, const QString &name)
{
    QString after = line.mid(line.indexOf(name) + name.size());
    for (const QChar stop : {u',', u';'}) {
        const qsizetype at = after.indexOf(stop);
        if (at >= 0)
            after.truncate(at);
    }
    after = TextUnits::lower(after);
    return TextUnits::trimWhitespace(after).startsWith(u'(') || after.contains(u" - "_s) || after.contains(u" \u2014 "_s) ||
           IcuRegex::contains(after, rolePattern());
}

// Names as a list in an English sentence ("A", "A and B", "A, B, and C"), whatever the desktop's language.
QString englishList(const QStringList &names)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icu::Locale::getEnglish(), status));
    if (formatter && U_SUCCESS(status)) {
        std::vector<icu::UnicodeString> items;
        for (const QString &name : names)
            items.emplace_back(reinterpret_cast<const UChar *>(name.utf16()), int32_t(name.size()));
        icu::UnicodeString joined;
        formatter->format(items.data(), int32_t(items.size()), joined, status);
        if (U_SUCCESS(status))
            return QString(reinterpret_cast<const QChar *>(joined.getBuffer()), joined.length());
    }
    if (names.size() <= 2)
        return names.join(u" and "_s);
    return names.mid(0, names.size() - 1).join(u", "_s) + u", and "_s + names.last();
}

QString quoted(const QString &text) { return u"\u201C"_s + text + u"\u201D"_s; }

} // namespace

const QStringList &AdviceRules::roleWords()
{
    static const QStringList words{u"ceo"_s,       u"cto"_s,     u"cfo"_s,       u"cio"_s,      u"ciso"_s,     u"coo"_s,
                                   u"vp"_s,        u"director"_s, u"manager"_s,  u"engineer"_s, u"lead"_s,     u"head"_s,
                                   u"analyst"_s,   u"owner"_s,   u"architect"_s, u"admin"_s,    u"president"_s, u"founder"_s,
                                   u"sponsor"_s,   u"champion"_s, u"buyer"_s,    u"consultant"_s, u"specialist"_s, u"officer"_s};
    return words;
}

const QStringList &AdviceRules::taskWords()
{
    static const QStringList words{u"send"_s,     u"share"_s,     u"schedule"_s, u"follow up"_s, u"follow-up"_s,
                                   u"set up"_s,   u"setup"_s,     u"book"_s,     u"confirm"_s,   u"prepare"_s,
                                   u"draft"_s,    u"review"_s,    u"need to"_s,  u"needs to"_s,  u"todo"_s,
                                   u"to do"_s,    u"action:"_s,   u"next step"_s, u"will "_s};
    return words;
}

QList<AdviceRules::Hint> AdviceRules::hints(const QString &, const QString &body)
{
    const IcuRegex::Budget budget;
    QList<Hint> out;
    const QStringList pageLines = lines(body);
    for (const QString &person : people(body)) {
        for (const QString &line : pageLines) {
            if (!line.contains(person))
                continue;
            if (!hasRole(line, person))
                out.append({AdviceItem::Kind::gap, person + noRole, line});
            break;
        }
    }
    for (const QString &line : pageLines) {
        if (line.startsWith(u'#'))
            continue;
        const QString low = TextUnits::lower(line);
        const QString plainLine = plain(line);
        const bool task = line.startsWith(u"- [ ]"_s) ||
                          std::any_of(taskWords().cbegin(), taskWords().cend(), [&](const QString &w) { return low.contains(w); });
        if (task && !line.contains(u'?')) {
            const bool dated = IcuRegex::contains(line, datePattern());
            const bool owned = !people(line).isEmpty() || IcuRegex::contains(low, selfOwner) ||
                               IcuRegex::contains(plainLine, namedOwner);
            const QString lacks = !dated && !owned ? u"owner or date"_s : !owned ? u"owner"_s : !dated ? u"date"_s : QString();
            if (!lacks.isEmpty())
                out.append({AdviceItem::Kind::gap, quoted(TextUnits::left(plainLine, 80)) + u" has no "_s + lacks + u'.', line});
        }
        if (line.contains(u'?'))
            out.append({AdviceItem::Kind::question, u"Still open: "_s + TextUnits::left(plainLine, 100), line});
    }
    return out;
}

QString AdviceRules::hintsBlock(const QString &title, const QString &body)
{
    const IcuRegex::Budget budget;
    QStringList block;
    for (const Hint &hint : hints(title, body).mid(0, 10))
        block.append(u"- "_s + hint.text);
    QStringList dated;
    for (const QString &line : lines(body)) {
        if (dated.size() == 4)
            break;
        if (IcuRegex::contains(line, datePattern()))
            dated.append(quoted(TextUnits::left(plain(line), 60)));
    }
    if (!dated.isEmpty())
        block.append(u"- Dates mentioned: "_s + dated.join(u", "_s));
    const QString text = TextUnits::lower(title + u'\n' + body);
    QStringList found;
    for (const QString &word : NoteTypeRules::meetingSignals()) {
        if (found.size() == 6)
            break;
        if (IcuRegex::contains(text, IcuRegex::standingAlone(word)))
            found.append(word);
    }
    if (!found.isEmpty())
        block.append(u"- Meeting signals: "_s + found.join(u", "_s));
    if (block.isEmpty())
        return {};
    return u"<hints note=\"rule-based observations; use them only where they matter\">\n"_s + block.join(u'\n') +
           u"\n</hints>\n"_s;
}

QString AdviceRules::fallbackRead(const QString &title, const QString &body)
{
    const IcuRegex::Budget budget;
    const QStringList named = people(body).mid(0, 3);
    QString first;
    for (const QString &line : lines(body)) {
        if (!line.startsWith(u'#')) {
            first = plain(line);
            break;
        }
    }
    QString read = TextUnits::trimWhitespaceAndLineBreaks(title).isEmpty() ? u"These notes"_s : title;
    if (!named.isEmpty())
        read += u", with "_s + englishList(named);
    read += u'.';
    const bool namesSomeone = std::any_of(named.cbegin(), named.cend(), [&](const QString &n) { return first.contains(n); });
    if (!first.isEmpty() && !namesSomeone)
        read += u" It starts: \u201C"_s + TextUnits::left(first, 90) + u"\u201D."_s;
    return read;
}

std::optional<std::pair<AdviceRules::CheckState, QString>> AdviceRules::ruleCheck(const QString &item, const QString &body)
{
    using Verdict = std::pair<CheckState, QString>;
    const IcuRegex::Budget budget;
    const QString name = TextUnits::lower(item);
    if (name.contains(u"attendee"_s) || name.contains(u"contacts"_s) || name.contains(u"team and roles"_s)) {
        const QStringList named = people(body);
        if (named.isEmpty())
            return std::nullopt;
        qsizetype withoutRole = 0;
        for (const Hint &hint : hints(QString(), body))
            withoutRole += hint.text.endsWith(u"has no role noted."_s) ? 1 : 0;
        if (withoutRole == 0)
            return Verdict(CheckState::done, u"Names and roles listed."_s);
        if (withoutRole == named.size())
            return Verdict(CheckState::partial, u"Names only, no roles."_s);
        return Verdict(CheckState::partial, u"Some names have no role."_s);
    }
    const QStringList tasks = taskLines(body);
    if (tasks.isEmpty())
        return std::nullopt;
    const qsizetype n = tasks.size();
    qsizetype owned = 0, dated = 0;
    for (const QString &task : tasks) {
        owned += owner(task) ? 1 : 0;
        dated += IcuRegex::contains(task, datePattern()) ? 1 : 0;
    }
    const QString of = u" of "_s + QString::number(n);
    const bool ownerItem = name.contains(u"owner"_s), dateItem = name.contains(u"date"_s);
    if (ownerItem && dateItem) {
        if (owned == n && dated == n)
            return Verdict(CheckState::done, u"Every next step has an owner and a date."_s);
        if (owned == 0 && dated == 0)
            return Verdict(CheckState::missing, u"No next step has an owner or a date."_s);
        return Verdict(CheckState::partial, QString::number(owned) + of + u" next steps have an owner; "_s +
                                                  QString::number(dated) + of + u" have a date."_s);
    }
    const auto every = [&](qsizetype count, const QString &what) -> Verdict {
        if (count == n)
            return Verdict(CheckState::done, u"Every next step has "_s + what + u'.');
        if (count == 0)
            return Verdict(CheckState::missing, u"No next step has "_s + what + u'.');
        return Verdict(CheckState::partial, QString::number(count) + of + u" next steps have "_s + what + u'.');
    };
    if (dateItem)
        return every(dated, u"a date"_s);
    if (ownerItem)
        return every(owned, u"an owner"_s);
    return std::nullopt;
}

QList<ChecklistItem> AdviceRules::completeChecklist(const QList<ChecklistItem> &items, const QString &templateText)
{
    const QStringList names = checklistItems(templateText);
    if (names.isEmpty())
        return items;
    QList<ChecklistItem> out;
    out.reserve(names.size());
    for (const QString &name : names) {
        const QString key = normalized(name);
        auto found = std::find_if(items.cbegin(), items.cend(), [&](const ChecklistItem &i) { return normalized(i.item) == key; });
        if (found == items.cend())
            found = std::find_if(items.cbegin(), items.cend(), [&](const ChecklistItem &i) { return alike(i.item, name); });
        if (found != items.cend())
            out.append({name, found->present, found->note, found->state});
        else
            out.append({name, false, std::nullopt, toRaw(CheckState::missing)});
    }
    return out;
}

QList<ChecklistItem> AdviceRules::namedLikeTemplate(const QList<ChecklistItem> &items, const QString &templateText)
{
    const QStringList names = checklistItems(templateText);
    QList<ChecklistItem> out = items;
    for (ChecklistItem &item : out) {
        if (names.contains(item.item))
            continue;
        const auto found = std::find_if(names.cbegin(), names.cend(), [&](const QString &name) { return alike(item.item, name); });
        if (found != names.cend())
            item.item = *found;
    }
    return out;
}

QString toRaw(AdviceRules::CheckState state)
{
    switch (state) {
    case AdviceRules::CheckState::missing:
        return u"missing"_s;
    case AdviceRules::CheckState::partial:
        return u"partial"_s;
    case AdviceRules::CheckState::done:
        return u"done"_s;
    }
    return {};
}
