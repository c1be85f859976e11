#include "AI/Proactive/PageQuestions.h"

#include "Advice/TextUnits.h"

#include <algorithm>

namespace PageQuestions {
namespace {

QString trimmedBlanks(const QString &line) { return TextUnits::trimChars(line, u" \t"); }

} // namespace

const QString &heading()
{
    static const QString text = QStringLiteral("## Questions for next call");
    return text;
}

QList<AdviceItem> questions(const std::optional<QList<AdviceItem>> &callQuestions, const std::optional<PageAdvice> &advice)
{
    constexpr qsizetype kShown = 4;
    if (callQuestions)
        return *callQuestions;
    if (!advice)
        return {};
    QList<AdviceItem> out;
    if (advice->ask) {
        for (const AdviceItem &item : *advice->ask) {
            if (out.size() == kShown)
                break;
            if (!item.fromPageID)
                out.append(item);
        }
        return out;
    }
    for (const QString &text : advice->questions.mid(0, kShown)) {
        AdviceItem item;
        item.kind = AdviceItem::Kind::question;
        item.text = text;
        out.append(item);
    }
    return out;
}

QString asList(const QList<AdviceItem> &questions)
{
    QStringList lines;
    for (const AdviceItem &item : questions)
        lines.append(QStringLiteral("- ") + item.text);
    return lines.join(u'\n');
}

std::optional<QString> added(const QString &body, const QList<AdviceItem> &questions)
{
    QStringList lines = body.split(u'\n');
    // A body ending in a line break splits into a last empty piece: it is that line break, not a blank line.
    const bool endsWithBreak = body.endsWith(u'\n');
    if (endsWithBreak)
        lines.removeLast();
    QStringList fresh;
    for (const AdviceItem &item : questions) {
        const QString line = QStringLiteral("- ") + item.text;
        const bool there = std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return trimmedBlanks(l) == line; });
        if (!there && !fresh.contains(line))
            fresh.append(line);
    }
    if (fresh.isEmpty())
        return std::nullopt;

    const auto at = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
        return trimmedBlanks(l).compare(heading(), Qt::CaseInsensitive) == 0;
    });
    if (at != lines.cend()) {
        const qsizetype h = at - lines.cbegin();
        qsizetype end = h + 1;
        while (end < lines.size() && !lines[end].startsWith(u'#'))
            ++end;
        while (end > h + 1 && trimmedBlanks(lines[end - 1]).isEmpty())
            --end;
        if (end > h + 1) {
            for (qsizetype i = 0; i < fresh.size(); ++i)
                lines.insert(end + i, fresh[i]);
        } else {
            lines.insert(h + 1, QString());
            for (qsizetype i = 0; i < fresh.size(); ++i)
                lines.insert(h + 2 + i, fresh[i]);
        }
    } else {
        while (!lines.isEmpty() && trimmedBlanks(lines.last()).isEmpty())
            lines.removeLast();
        if (!lines.isEmpty())
            lines.append(QString());
        lines << heading() << QString() << fresh;
    }
    return lines.join(u'\n') + u'\n';
}

} // namespace PageQuestions
