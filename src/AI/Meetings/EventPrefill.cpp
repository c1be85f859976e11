// The event a date chip prefills: its title from the page's section and the words around the date, its
// length, notes that lead back to the page, and the people named near the date.
#include "AI/Meetings/CalendarController.h"

#include "Advice/IcuRegex.h"
#include "Advice/NoteMode.h"
#include "Storage/LibraryModel.h"

#include "Platform/TextCoding.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// A name word is a capital and lower-case letters that end with its word: "Zoë" and "Lee", never the "Mc" of
// "McDonald" nor the "Zo" of a "Zoë" written with a mark the pattern would otherwise stop at.
const QString kNameWord = QStringLiteral("\\p{Lu}[\\p{Ll}\\p{M}]+(?![\\p{L}\\p{M}\\p{N}])");

// Text from a page or an invitation placed on one line: a line break in it would start a heading or a link
// definition wherever it is written.
QString onOneLine(QString text)
{
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

QString trimmedOfMarks(const QString &text)
{
    auto isEdge = [](QChar c) { return c.isSpace() || c.isPunct(); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isEdge(text.at(from)))
        ++from;
    while (to > from && isEdge(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

QString CalendarController::topic(const DetectedDate &date)
{
    QString text = onOneLine(date.line);
    if (!date.text.isEmpty())
        text.replace(onOneLine(date.text), QStringLiteral(" "));
    text = IcuRegex::removed(text, QStringLiteral("^\\s*([-*+]|\\d+[.)])\\s+(\\[( |x|X)\\]\\s+)?"));
    text = IcuRegex::removed(text, QStringLiteral("[*_`#>\\[\\]]"));
    if (const auto cut = IcuRegex::first(text, QStringLiteral("(?i)\\bwith\\b|\\S+@\\S+|\\(")))
        text = text.left(cut->starts.value(0));
    text = IcuRegex::removed(text, QStringLiteral("(?i)\\b(on|at|for|by|is|are|set|scheduled|@)\\s*$"));
    text = IcuRegex::removed(text, QStringLiteral("[\\s,;:.–—-]+$|^[\\s,;:.–—-]+"));
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    return words.mid(0, 6).join(u' ');
}

EventDraft CalendarController::draftFor(const DetectedDate &date, const PageInfo &page, const QString &sectionTitle,
                                        const QString &body)
{
    const QString section = sectionTitle.trimmed();
    const QString pageTitle = onOneLine(page.title);
    const QString prefix = section.isEmpty() || genericSectionNames().contains(section.toLower())
                               ? pageTitle
                               : onOneLine(section);
    const QString what = topic(date);

    EventDraft draft;
    draft.title = prefix + QStringLiteral(" — ") + (what.isEmpty() ? QStringLiteral("follow-up") : what);
    draft.attendees = attendees(date.line, body);
    draft.notes = QStringLiteral("From Velt: “") + pageTitle + QStringLiteral("” (") + onOneLine(section) +
                  QStringLiteral(")\nvelt://page/") + page.id + QStringLiteral("\n\n") + date.line;
    if (!draft.attendees.isEmpty())
        draft.notes += QStringLiteral("\n\nAttendees: ") + draft.attendees.join(QStringLiteral(", "));
    const double length = date.allDay ? 86400.0 : date.duration.value_or(1800.0);
    draft.start = date.start;
    draft.end = date.start.addMSecs(qint64(length * 1000));
    draft.allDay = date.allDay;
    draft.timeZone = date.timeZone;
    const QUrl link(QStringLiteral("velt://page/") + page.id, QUrl::StrictMode);
    if (link.isValid())
        draft.url = link;
    return draft;
}

QStringList CalendarController::attendees(const QString &line, const QString &body)
{
    const QStringList lines = body.split(u'\n');
    qsizetype anchor = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString blanked = TextCoding::trimmedBlanks(lines.at(i));
        if (lines.at(i).contains(line) || (!blanked.isEmpty() && line.contains(blanked))) {
            anchor = i;
            break;
        }
    }
    const qsizetype from = qMax<qsizetype>(0, anchor - 3);
    const qsizetype to = qMin<qsizetype>(lines.size() - 1, anchor + 3);
    const QString window = lines.mid(from, to - from + 1).join(u'\n');

    QStringList found;
    auto add = [&found](const QString &candidate) {
        const QString clean = trimmedOfMarks(onOneLine(candidate));
        if (!clean.isEmpty() && !found.contains(clean))
            found.append(clean);
    };

    for (const QStringList &match :
         IcuRegex::matches(window, QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")))
        add(match.value(0).toLower());

    const QString names = QStringLiteral("\\bwith\\s+%1(?:\\s%1)?(?:\\s*(?:,|and|&)\\s*%1(?:\\s%1)?)*").arg(kNameWord);
    if (const auto with = IcuRegex::first(window, names)) {
        const QString rest = with->groups.value(0).mid(5);
        for (const QString &piece : rest.split(QRegularExpression(QStringLiteral("[,&]"))))
            for (const QString &part : piece.split(QStringLiteral(" and ")))
                add(part);
    }

    for (const QString &each : lines) {
        if (!IcuRegex::contains(each, QStringLiteral("(?i)^\\s*[-*]?\\s*\\**attendees\\**\\s*:")))
            continue;
        const QString after = each.mid(each.indexOf(u':') + 1);
        for (const QString &part : after.split(QRegularExpression(QStringLiteral("[,;]"))))
            add(part);
    }
    return found.mid(0, 10);
}
