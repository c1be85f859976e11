/*
 * Keeps the registered sheets and the ids now requested, and derives the sheet to show from the
 * two each time instead of storing it. Raising and withdrawing both go through one setter, which
 * compares the shown sheet before and after and signals once the list is settled.
 */
#include "App/Core/SheetHost.h"

#include "App/Core/AppLog.h"

void SheetHost::add(Sheet sheet)
{
    for (Sheet &existing : m_sheets)
        if (existing.id == sheet.id) {
            existing = std::move(sheet);
            return;
        }
    m_sheets << std::move(sheet);
}

const SheetHost::Sheet *SheetHost::find(const QString &id) const
{
    for (const Sheet &sheet : m_sheets)
        if (sheet.id == id)
            return &sheet;
    return nullptr;
}

void SheetHost::request(const QString &id) { setRequested(id, true); }

void SheetHost::withdraw(const QString &id) { setRequested(id, false); }

void SheetHost::setRequested(const QString &id, bool requested)
{
    const Sheet *sheet = find(id);
    if (!sheet) {
        qCWarning(lcApp) << "No sheet is registered as" << id;
        return;
    }
    if (requested == isRequested(id))
        return;
    const std::optional<QString> before = shown();
    QList<QString> changed{id};
    if (requested) {
        // The application's own sheets stand one at a time.
        if (sheet->priority == 0)
            m_requested.removeIf([this, &changed](const QString &other) {
                // Safe to dereference: only registered ids enter the list, and sheets are replaced
                // but not removed.
                const bool displaced = find(other)->priority == 0;
                if (displaced)
                    changed << other;
                return displaced;
            });
        m_requested << id;
    } else {
        m_requested.removeAll(id);
    }
    if (shown() != before)
        Q_EMIT shownChanged();
    for (const QString &each : changed)
        Q_EMIT requestChanged(each);
}

std::optional<QString> SheetHost::shown() const
{
    const Sheet *first = nullptr;
    for (const QString &id : m_requested) {
        const Sheet *sheet = find(id);
        // Strictly greater, so among equals the earliest request stays: priorities 0, 2, 2 show
        // the second.
        if (!first || sheet->priority > first->priority)
            first = sheet;
    }
    return first ? std::optional(first->id) : std::nullopt;
}

void SheetHost::dismiss(const QString &id)
{
    // An unknown id is ignored here without a log line.
    if (const Sheet *sheet = find(id); sheet && sheet->closingAnswers)
        withdraw(id);
}
