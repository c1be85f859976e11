/*
 * Keeps a draft of one page's title in step with the page's record, turns it into rename requests,
 * and makes the colour and date texts shown with it. setPage() has to come before commitTitle(),
 * which does nothing without a page. The two share m_requested: commitTitle() records the rename
 * it asked for, and setPage() forgets it once the page or its title changes. The colour, date and
 * tag functions touch none of that state.
 */
#include "App/Organize/PageHeaderState.h"

#include "App/Operations/LibraryOperations.h"
#include "Editor/Core/EditorBridge.h"
#include "Storage/LibrarySnapshot.h"
#include "App/Core/NamedColors.h"

#include <QFuture>
#include <QRegularExpression>

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <cmath>

namespace {

icu::Locale icuLocale(const QString &name)
{
    return name.isEmpty() ? icu::Locale::getDefault() : icu::Locale(name.toUtf8().constData());
}

// ICU and Qt both hold UTF-16, so the units are copied unchanged; the length is passed because
// ICU's buffer need not end in a null.
QString fromICU(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

PageHeaderState::PageHeaderState(LibraryOperations &operations, EditorBridge *editor)
    : m_operations(operations), m_editor(editor)
{
}

PageHeaderState::~PageHeaderState() = default;

void PageHeaderState::setPage(const PageInfo &page)
{
    // Both comparisons need the old m_page, so they come before it is overwritten.
    const bool newPage = !m_hasPage || page.id != m_page.id;
    const bool newTitle = !newPage && page.title != m_page.title;
    m_page = page;
    m_hasPage = true;
    // Once the title has changed, the remembered request is answered or outdated and must not hold
    // back a later rename to the same text.
    if (newPage || newTitle)
        m_requested.reset();
    if (newPage || (newTitle && !titleFocused))
        titleDraft = page.title;
}

QString PageHeaderState::committedTitle(const QString &draft)
{
    QString title = draft;
    // The pair goes first so that it gives one space: "a\r\nb" becomes "a b", where replacing each
    // character would leave two.
    title.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    title.replace(u'\n', u' ');
    title.replace(u'\r', u' ');
    title.replace(QChar(0x2029), u' '); // a paragraph break of a rich-text paste
    title.replace(QChar(0x2028), u' ');
    return title;
}

bool PageHeaderState::commitTitle(CommitReason reason)
{
    if (!m_hasPage)
        return false;
    const QString title = committedTitle(titleDraft);
    bool started = false;
    // Return is followed by the field losing the focus to the editor; the rename asked for by Return
    // may still be waiting for the editor's flush, and the snapshot still shows the old title, so the
    // model's own check would let the same rename through twice.
    const bool repeat = m_requested && m_requested->pageID == m_page.id && m_requested->toTitle == title
                        && m_requested->fromTitle == m_page.title
                        && (*m_requested->running || reason == CommitReason::focusLoss);
    // When a request has finished but the page still has its old title, Return asks again, while a
    // mere focus loss does not.
    if (title != m_page.title && !repeat) {
        // The continuation holds this flag and not the object, so it may run after the header or
        // m_requested is gone.
        auto running = std::make_shared<bool>(true);
        m_requested = Requested{m_page.id, m_page.title, title, running};
        m_operations.renamePage(m_page.id, title).then([running] { *running = false; });
        started = true;
    }
    // Focus moves even when nothing was renamed. It moves last, so that the commit brought by the
    // focus loss finds m_requested already filled.
    if (reason == CommitReason::returnKey && m_editor)
        m_editor->focus();
    return started;
}

std::optional<RGBColor> PageHeaderState::barColor(const LibrarySnapshot &library, const QString &sectionID)
{
    const std::optional<NotebookInfo> notebook = library.notebook(sectionID);
    if (!notebook)
        return std::nullopt;
    return NamedColors::color(notebook->meta.color());
}

QString PageHeaderState::createdText(const QDateTime &created, const QString &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale loc = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_FAILURE(status))
        return QLocale().toString(created.toLocalTime(), QLocale::ShortFormat);
    // A skeleton, not a pattern: the letters name the wanted fields, the generator orders them for
    // the locale, and j picks the locale's own 12 or 24 hour form.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"EEEMMMdyjmm"), status);
    icu::SimpleDateFormat format(pattern, loc, status);
    // One check covers both steps above, since ICU calls do nothing once the status holds a
    // failure.
    if (U_FAILURE(status))
        return QLocale().toString(created.toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString text;
    format.format(UDate(created.toMSecsSinceEpoch()), text);
    return fromICU(text);
}

std::optional<QString> PageHeaderState::editedText(const QDateTime &created, const QDateTime &modified,
                                                   const QDateTime &now, const QString &locale)
{
    // A modification time before the creation time gives a negative number and so no text either.
    if (created.secsTo(modified) <= 60)
        return std::nullopt;
    // The largest unit that is at least one, as a person would say it ("5 minutes ago", "yesterday").
    const double seconds = modified.msecsTo(now) / 1000.0;
    const double span = std::fabs(seconds);
    // ICU counts the past as negative. A change 90 minutes ago gives 5400 seconds, the hour unit
    // and 1.5, which ends as -1; a modification time ahead of `now` gives a positive offset.
    const double sign = seconds >= 0 ? -1.0 : 1.0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = span;
    // Months count as 30 days and years as 365, so 364 days are 12 months and 29 days are 4 weeks.
    if (span >= 365 * 86400.0) {
        unit = UDAT_REL_UNIT_YEAR;
        amount = span / (365 * 86400.0);
    } else if (span >= 30 * 86400.0) {
        unit = UDAT_REL_UNIT_MONTH;
        amount = span / (30 * 86400.0);
    } else if (span >= 7 * 86400.0) {
        unit = UDAT_REL_UNIT_WEEK;
        amount = span / (7 * 86400.0);
    } else if (span >= 86400.0) {
        unit = UDAT_REL_UNIT_DAY;
        amount = span / 86400.0;
    } else if (span >= 3600.0) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = span / 3600.0;
    } else if (span >= 60.0) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = span / 60.0;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // Rounding down keeps to whole units that have passed: 47 hours are 1.96 days, so the offset
    // is -1 day, "yesterday" in English.
    if (U_SUCCESS(status))
        formatter.format(sign * std::floor(amount), unit, text, status);
    if (U_FAILURE(status))
        return QStringLiteral("Edited ") + QLocale().toString(modified.toLocalTime(), QLocale::ShortFormat);
    return QStringLiteral("Edited ") + fromICU(text);
}

std::optional<QStringList> TagEditing::added(const QStringList &tags, const QString &draft)
{
    // Empty pieces are dropped, so "a, b" gives two tags, and a draft of nothing but commas and
    // spaces gives no change.
    static const QRegularExpression separators(QStringLiteral("[, ]"));
    const QStringList pieces = draft.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return tags + pieces;
}

QStringList TagEditing::removed(const QStringList &tags, const QString &tag)
{
    QStringList list = tags;
    list.removeAll(tag);
    return list;
}
