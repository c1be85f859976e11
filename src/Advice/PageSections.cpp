/*
 * Cuts a page into sections with one pass over its lines and compares two versions of a page by
 * matching those sections. `split` gathers lines until the next heading and then flushes them as a
 * section. `changes` splits both versions through `keyed`, which numbers repeated headings, and
 * looks each new section up among the old ones by that key.
 */
#include "Advice/PageSections.h"

#include "Advice/TextUnits.h"

#include <QHash>
#include <QSet>

#include <optional>

using namespace Qt::StringLiterals;

namespace PageSections {
namespace {

// Whitespace that is not plain spacing. Trimming by this alone keeps the indentation of a
// section's first line.
bool isLineBreak(char32_t c) { return TextUnits::isWhitespaceOrLineBreak(c) && !TextUnits::isWhitespace(c); }
bool isSpaceOrTab(char32_t c) { return c == u' ' || c == u'\t'; }

// The heading text when the line is a heading: one to six "#" and then a space.
std::optional<QString> headingOf(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    // The length is tested before the character after the run is read. "## Plan" is a heading;
    // "#tag", seven "#" and an indented "# Plan" are not.
    if (hashes < 1 || hashes > 6 || hashes >= line.size() || line[hashes] != u' ')
        return std::nullopt;
    return TextUnits::trimmed(line.mid(hashes), isSpaceOrTab);
}

// Each section with its key: lower-cased heading, "#", and how many earlier sections share that heading.
QList<QPair<QString, Section>> keyed(const QString &text)
{
    QList<QPair<QString, Section>> out;
    QHash<QString, int> seen;
    for (const Section &section : split(text)) {
        const QString base = TextUnits::lower(section.heading);
        // The count is taken before it is raised, so two "Notes" sections become "notes#0" and
        // "notes#1". If the first is deleted, the second takes over "notes#0" and is compared with
        // the deleted one's text.
        out.append({base + u'#' + QString::number(seen[base]++), section});
    }
    return out;
}

} // namespace

QList<Section> split(const QString &text)
{
    QList<Section> out;
    QString heading;
    QStringList gathered;
    const auto flush = [&] {
        // A part without a heading is dropped when it is blank, so a page that opens with a
        // heading has no empty section before it and a blank page has no sections.
        const QString joined = TextUnits::trimmed(gathered.join(u'\n'), isLineBreak);
        if (!heading.isEmpty() || !TextUnits::trimWhitespaceAndLineBreaks(joined).isEmpty())
            out.append({heading, joined});
    };
    bool inFence = false;
    for (const QString &line : text.split(u'\n')) {
        // A fence left open hides the headings in the rest of the page, which then stay in the
        // current section.
        if (line.startsWith(u"```"_s))
            inFence = !inFence;
        const std::optional<QString> title = inFence ? std::nullopt : headingOf(line);
        if (!title) {
            gathered.append(line);
            continue;
        }
        flush();
        heading = *title;
        gathered = {line};
    }
    // The last section has no following heading to flush it.
    flush();
    return out;
}

Changes changes(const QString &oldText, const QString &newText)
{
    const QList<QPair<QString, Section>> before = keyed(oldText), after = keyed(newText);
    QHash<QString, QString> oldTexts;
    for (const auto &[key, section] : before)
        oldTexts.insert(key, section.text);
    Changes out;
    QSet<QString> newKeys;
    for (const auto &[key, section] : after) {
        newKeys.insert(key);
        // The text includes the heading line, so "# Plan" rewritten as "# plan" finds its old
        // section but counts as changed. Position plays no part: a section that only moved is
        // unchanged.
        const auto old = oldTexts.constFind(key);
        if (old == oldTexts.constEnd())
            out.changed.append({section.heading, u"new"_s, section.text});
        else if (old.value() == section.text)
            out.unchanged.append(section.heading);
        else
            out.changed.append({section.heading, u"changed"_s, section.text});
    }
    for (const auto &[key, section] : before)
        if (!newKeys.contains(key))
            out.removed.append(section.heading);
    return out;
}

} // namespace PageSections
