#pragma once

#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The rules that check, complete and tidy what an AI said about a page without asking any AI: words and
// stems, page lines and their markers, the line a finding comes from, task lines, owners and due dates as
// the page writes them, people, the placeholder filter, and whether two findings make the same point; the
// observations on a whole page (hints, the hints block, a fallback read, verdicts on checklist items); and the
// tidying of a clean section (invented inference marks, a line repeating the heading, odd bullets, and owner or
// due values the AI filled with placeholders, unless the user typed them).
// Counts and cuts are in user-perceived characters, lower-casing is full Unicode (TextUnits); patterns run
// through ICU (IcuRegex).
// Thread: any; the word tables are built once and shared read-only. Failure: none; every input, empty or
// absent, has its defined result.
class AdviceRules {
public:
    AdviceRules() = delete;

    // One rule-based observation on a page: a gap or a question, with the page line it is about.
    struct Hint {
        AdviceItem::Kind kind = AdviceItem::Kind::gap;
        QString text;
        QString quote;
        bool operator==(const Hint &) const = default;
    };
    // How far a page covers a checklist item; ordered missing < partial < done.
    enum class CheckState { missing, partial, done };

    // Words that carry no content: never among `words`.
    static const QSet<QString> &stopWords();
    // Words that are never part of a person's name.
    static const QSet<QString> &notNameWords();
    // Values that stand for no value ("tbd", "n/a", "—", …, and the empty text), lower case.
    static const QSet<QString> &placeholders();
    // Numeric dates, weekdays, "Mar 14", "14 March", "eod", "eow", "next week", "this week", the quarters.
    static const QString &datePattern();

    // Lower case, every run of characters other than a to z and 0 to 9 made one space, trimmed.
    static QString normalized(const QString &text);
    // The lower-case words of at least four characters that hold a letter and are not stop words.
    static QSet<QString> words(const QString &text);
    // The text's lines, trimmed of white space (and of the carriage return of a Windows line end), empty
    // ones dropped.
    static QStringList lines(const QString &text);
    // The line without its list, heading or checkbox marker, trimmed.
    static QString plain(const QString &line);

    // A page's lines prepared once for finding the source lines of many findings: each line is
    // normalised once, its plain form and words only when a lookup needs them.
    class PageLines {
    public:
        explicit PageLines(const QString &body);
        const QStringList &lines() const { return m_lines; }
        // The line a finding comes from (see AdviceRules::source).
        std::optional<QString> source(const QString &text, const std::optional<QString> &quote) const;

    private:
        const QString &normalizedPlain(qsizetype i) const;
        // The line with the most words in common with `wanted` (the first of equals) and how many; -1 for none.
        std::pair<qsizetype, qsizetype> mostInCommon(const QSet<QString> &wanted) const;

        QStringList m_lines;
        QStringList m_normalized;
        mutable QList<std::optional<QString>> m_normalizedPlain;
        // Each word's lines, in page order: built the first time a finding is placed by its words.
        mutable std::optional<QHash<QString, QList<qsizetype>>> m_linesOfWord;
    };
    // The line of the body that a finding (what the AI said, and what it says it quoted) comes from: the
    // line holding the quote, a line the quote holds, else the line sharing the most words with both.
    static std::optional<QString> source(const QString &text, const std::optional<QString> &quote, const QString &body);

    // The lines of the body that give someone something to do.
    static QStringList taskLines(const QString &body);
    // What a task line gives to do: its plain text without a leading "Next steps:", "Todo:" or "Action:" label.
    static QString taskText(const QString &line);
    // Whom a task line gives the task to: a leading name before "to" or "will", else the first person it names.
    static std::optional<QString> owner(const QString &line);
    // An owner value kept only in a short, name-like form, else the owner of the line.
    static std::optional<QString> ownerName(const std::optional<QString> &value, const std::optional<QString> &line);
    // A due value without the date phrases that the line itself does not write.
    static std::optional<QString> dueAsWritten(const std::optional<QString> &value, const std::optional<QString> &line);
    // The capitalised first-and-last-name pairs of the text outside headings, in ascending order.
    static QStringList people(const QString &text);
    // The value trimmed of white space, quotes and wrapping parentheses; none when that is a placeholder.
    static std::optional<QString> field(const std::optional<QString> &value);

    // Whether two findings make the same point: the same names, numbers and dates, and mostly the same stems.
    static bool sameFinding(const QString &a, const QString &b);
    // Whether two checklist item names mean the same item.
    static bool alike(const QString &a, const QString &b);

    // People named without a role, task lines without an owner or a date, questions still open; in that order.
    static QList<Hint> hints(const QString &title, const QString &body);
    // The first hints, the dated lines and the meeting signals as the block a pass prompt carries; the empty
    // text when there is none of them.
    static QString hintsBlock(const QString &title, const QString &body);
    // One sentence on the page for when the AI gave none: its title, the people it names, how it starts.
    static QString fallbackRead(const QString &title, const QString &body);
    // A verdict where rules can judge a checklist item (attendees and roles, owners and dates of next steps),
    // with its one-line note; none elsewhere.
    static std::optional<std::pair<CheckState, QString>> ruleCheck(const QString &item, const QString &body);
    // The AI's checklist fitted to the template: one row per template item, in template order and wording.
    static QList<ChecklistItem> completeChecklist(const QList<ChecklistItem> &items, const QString &templateText);
    // The AI's rows renamed to the template's names where they mean the same item, order and number kept.
    static QList<ChecklistItem> namedLikeTemplate(const QList<ChecklistItem> &items, const QString &templateText);

    static const QStringList &roleWords();
    static const QStringList &taskWords();

    // The placeholders the user typed in the raw page: each occurrence keeps one placeholder of the clean
    // version, across all the sections of one pass over the page. Used by one task at a time.
    class OwnPlaceholders {
    public:
        explicit OwnPlaceholders(const QString &rawPage);
        // Whether the page has an occurrence of the (lower-case) placeholder not yet used; within one line or
        // table row the same placeholder gets the same answer and uses one occurrence.
        bool take(const QString &placeholder);
        // A new line or table row begins.
        void newLine() { m_thisLine.clear(); }
        // Whether the page marks inferences itself ("[implied]", …), asked once per page: a clean-up of a
        // long page tidies hundreds of sections against it, one by one as they stream in.
        bool marksInferences() const;

    private:
        qsizetype count(const QString &placeholder) const;

        QString m_own;
        mutable std::optional<bool> m_marksInferences;
        QHash<QString, qsizetype> m_left;
        QHash<QString, bool> m_thisLine;
    };
    // The section without invented inference marks (unless the page uses such marks), without a first line
    // that only repeats the heading, with "- " bullets, and without invented placeholders.
    static PolishedSection tidy(const PolishedSection &section, const QString &rawPage, OwnPlaceholders *own = nullptr);
    // The section's Markdown without the owner and due values the AI filled with placeholders: in parentheses,
    // as labelled fields, as a name before or after a dash, and as whole owner or due columns of tables.
    static PolishedSection withoutPlaceholders(const PolishedSection &section, const QString &rawPage,
                                               OwnPlaceholders *own = nullptr);

private:
    static QSet<QString> stems(const QString &text);
    static QSet<QString> marks(const QString &text);
    static bool says(const QString &value, OwnPlaceholders &own);
    static QString cleanLine(const QString &line, OwnPlaceholders &own);
    static QStringList cleanTable(const QStringList &lines, OwnPlaceholders &own);
};

// "missing", "partial", "done": as a checklist item stores it.
QString toRaw(AdviceRules::CheckState state);
