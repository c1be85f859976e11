/*
 * Keeps a sheet request and a held value in step both ways: follow() turns the value into a
 * request, and requestChanged() turns a lost request into a cleared value.
 */
#include "App/Core/ValueSheet.h"

#include "App/Core/SheetHost.h"

#include <QScopedValueRollback>

ValueSheet::ValueSheet(SheetHost &sheets, QString sheetID, Value value, QObject *parent)
    : QObject(parent), m_sheets(sheets), m_sheetID(std::move(sheetID)), m_value(std::move(value))
{
    connect(&m_sheets, &SheetHost::requestChanged, this, &ValueSheet::requestChanged);
}

void ValueSheet::follow()
{
    const std::optional<QString> identity = m_value.identity();
    if (identity && m_shownIdentity && *m_shownIdentity != *identity && m_sheets.isRequested(m_sheetID)) {
        // Withdrawn and raised again, the window drops the old sheet and makes one for the new value.
        const QScopedValueRollback replacing(m_replacing, true);
        // While m_replacing is set, requestChanged() ignores this withdrawal; otherwise it would
        // clear the new value.
        m_sheets.withdraw(m_sheetID);
    }
    m_shownIdentity = identity;
    m_sheets.setRequested(m_sheetID, identity.has_value());
}

void ValueSheet::requestChanged(const QString &sheetID)
{
    // The value is already gone when follow() itself withdrew the request, so there is nothing to
    // clear.
    if (sheetID != m_sheetID || m_replacing || m_sheets.isRequested(m_sheetID) || !m_value.identity())
        return;
    m_shownIdentity.reset();
    m_value.clear();
}
