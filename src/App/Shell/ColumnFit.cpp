/*
 * Turns the window's width into a fit, and the fit into visible columns. Both setters store their
 * input and go through apply(), which acts only when the fit differs from the last one; the user's
 * own choices go through the private setters. The saved sidebar preference is read when a fit is
 * applied.
 */
#include "App/Shell/ColumnFit.h"

#include "App/Core/Observed.h"
#include "Platform/Setting.h"

namespace {
const Setting<bool> kSidebarHidden{"window.sidebarHidden", false};
constexpr double kSidebarIdeal = 240;
constexpr double kPageListIdeal = 280;
}

ColumnFit::ColumnFit(Prefs &prefs, QObject *parent) : QObject(parent), m_prefs(prefs)
{
    m_columns = kSidebarHidden.read(m_prefs) ? Columns::doubleColumn : Columns::all;
}

ColumnFit::PaneFit ColumnFit::fitFor(double width, bool aiPanelShown)
{
    // Without the AI panel the limits are 960 and 720, with it 1280 and 1040. A width of 1000 thus
    // shows everything until the panel opens, then only the editor.
    const double editorMinimum = aiPanelShown ? 760 : 440;
    if (width >= editorMinimum + kSidebarIdeal + kPageListIdeal)
        return PaneFit::all;
    if (width >= editorMinimum + kPageListIdeal)
        return PaneFit::withoutSidebar;
    return PaneFit::editorOnly;
}

void ColumnFit::setWidth(double width)
{
    m_width = width;
    apply();
}

void ColumnFit::setAIPanelShown(bool shown)
{
    m_aiPanelShown = shown;
    // Forgetting the fit gets apply() past its comparison, which would otherwise return early when
    // the fit is the same.
    m_fit.reset();
    apply();
}

void ColumnFit::apply()
{
    if (m_width <= 0)
        return;
    const PaneFit next = fitFor(m_width, m_aiPanelShown);
    // Resizing within one fit stops here, which is what keeps the user's own toggle from being
    // undone.
    if (m_fit == next)
        return;
    m_fit = next;
    const Columns target = next == PaneFit::all && !kSidebarHidden.read(m_prefs)
                               ? Columns::all
                               : Columns::doubleColumn;
    m_fittedColumns = target;
    // Two separate statements, because joining the calls with || would skip the second whenever
    // the first reported a change.
    const bool columnsChanged = assignChanged(m_columns, target);
    const bool collapseChanged = assignChanged(m_pageListCollapsed, next == PaneFit::editorOnly);
    if (columnsChanged || collapseChanged)
        Q_EMIT changed();
}

void ColumnFit::toggleSidebar()
{
    setColumns(m_columns == Columns::all ? Columns::doubleColumn : Columns::all);
}

void ColumnFit::revealSidebar()
{
    if (m_columns != Columns::all)
        setColumns(Columns::all);
}

void ColumnFit::revealPageList()
{
    if (m_pageListCollapsed)
        setPageListCollapsed(false);
}

void ColumnFit::setColumns(Columns columns)
{
    if (columns == m_columns)
        return;
    if (columns == m_fittedColumns) {
        m_columns = columns;
        Q_EMIT changed();
        return;
    }
    if (m_fit == PaneFit::editorOnly) {
        // Too narrow for the sidebar: its control stands for the page list here, and the choice isn't kept.
        setPageListCollapsed(!m_pageListCollapsed);
        return;
    }
    m_fittedColumns = columns;
    m_columns = columns;
    kSidebarHidden.write(m_prefs, columns != Columns::all);
    Q_EMIT changed();
}

void ColumnFit::setPageListCollapsed(bool collapsed)
{
    if (assignChanged(m_pageListCollapsed, collapsed))
        Q_EMIT changed();
}
