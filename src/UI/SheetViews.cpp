/*
 * Turns a sheet's id into a dialog through the registered factories.
 */
#include "UI/SheetViews.h"

#include "UI/PlaceholderSheet.h"

QDialog *SheetViews::make(const QString &id, const QString &title, QWidget *parent) const
{
    // A factory that returns null falls through to the placeholder too, so the result is never
    // null.
    if (const auto factory = m_factories.constFind(id); factory != m_factories.constEnd())
        if (QDialog *view = (*factory)(parent))
            return view;
    return new PlaceholderSheet(title, parent);
}
