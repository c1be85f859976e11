#pragma once

#include <QObject>

#include <optional>

class Prefs;

// Which of the main window's columns show for the window's width. A narrow window first hides the sidebar,
// then collapses the page list; the editor needs more room beside the AI panel, so that happens earlier while
// the panel shows. Between changes of fit the user's own showing or hiding of the sidebar stands, and in the
// wide fit it is remembered.
// Thread: main thread only. Failure: none.
class ColumnFit : public QObject {
    Q_OBJECT
public:
    enum class PaneFit { all, withoutSidebar, editorOnly };
    // What the splitter shows of its first two columns; the editor always shows.
    enum class Columns { all, doubleColumn };

    explicit ColumnFit(Prefs &prefs, QObject *parent = nullptr);

    // The fit for a content width in points; the two thresholds are the editor's minimum plus the ideal
    // widths of the page list (280) and the sidebar (240).
    static PaneFit fitFor(double width, bool aiPanelShown);

    std::optional<PaneFit> fit() const { return m_fit; }
    Columns columns() const { return m_columns; }
    bool pageListCollapsed() const { return m_pageListCollapsed; }
    bool sidebarShown() const { return m_columns == Columns::all; }
    bool pageListShown() const { return !m_pageListCollapsed; }

    // The window's content width; 0 or less changes nothing.
    void setWidth(double width);
    // A change of the AI panel applies the fit for the new minimum even when the fit stays the same, which
    // puts the fitted columns back.
    void setAIPanelShown(bool shown);
    // The user's own toggle of the sidebar. In the editor-only fit it shows or hides the page list instead.
    void toggleSidebar();
    // The section finder wants its field, which sits in the sidebar.
    void revealSidebar();
    // The search field wants its place in the page list.
    void revealPageList();

Q_SIGNALS:
    // The columns or the page list's collapse changed.
    void changed();

private:
    void apply();
    void setColumns(Columns columns);
    void setPageListCollapsed(bool collapsed);

    Prefs &m_prefs;
    double m_width = 0;
    bool m_aiPanelShown = false;
    std::optional<PaneFit> m_fit;
    std::optional<Columns> m_fittedColumns;
    Columns m_columns = Columns::all;
    bool m_pageListCollapsed = false;
};
