#pragma once

#include "App/Core/LayerMode.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class EditorSession;
class LibraryOperations;
class LibrarySession;
class PageActions;
class WindowState;
class FormatBar;
class PageHeader;
class QLabel;
class QPushButton;
class QStackedWidget;

// The part of the main window that shows the open page: the page header, the format bar, a divider and
// the page editor; with no page open (or one that left the library) the "No Page Open" state.
//
// The editor is one long-lived web view handed in from outside; the column only moves it into its own
// container once, so the page's text, caret and undo history survive every change of layout. The page's
// clean version takes the editor's place in a stack or stands beside it; the editor itself never moves.
// Thread: main thread only. Failure: none of its own (the page's operations report their own failures).
class EditorColumn : public QWidget {
    Q_OBJECT
public:
    EditorColumn(LibrarySession &library, EditorSession &editor, LibraryOperations &operations, PageActions &actions,
                 WindowState &window, QWidget *editorView, QWidget *parent = nullptr);

    bool showsPage() const;
    PageHeader *header() const { return m_header; }
    FormatBar *formatBar() const { return m_formatBar; }
    QPushButton *exampleLink() const { return m_example; }
    QWidget *emptyState() const { return m_empty; }
    // Takes the editor view from wherever it is and fills `container` with it.
    static void attachEditor(QWidget *view, QWidget *container);
    // The find bar's place: between the format bar and the page; the column owns it from then on.
    void setFindBar(QWidget *bar);
    // A row over everything else, the page header included, shown whether or not a page is open (the AI's
    // connection warning); the view shows and hides itself. The column owns it from then on.
    void setTop(QWidget *view);
    // A view laid over the raw editor page, as the example link is, at the bottom centre (as wide as it asks,
    // within the page) or the bottom right corner (at its natural size). The view shows and hides itself; the
    // column places it whenever it shows or its size or the page's changes. The column owns it from then on.
    void setOverEditor(QWidget *view, Qt::Alignment at);

    // The layers' views: a bar over the page and the clean view, which `showLayer` places.
    void setLayers(QWidget *bar, QWidget *cleanView);
    // The narrowest the page is drawn, and the clean view beside it.
    static constexpr int pageMinimum = 440;
    static constexpr int besideMinimum = 210;
    // Raw: the editor alone; split: the clean view beside it, where the column has room for both at their
    // minimums; polished: the clean view in its place.
    void showLayer(LayerMode mode);
    LayerMode layerShown() const { return m_layer; }
    QStackedWidget *editorSurface() const { return m_surface; }

    // Takes the theme's editor colour over the palette its parent gives it now.
    void applyPalette();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void fitBeside();
    void releaseHeader();
    void refreshExampleLink();
    void placeExampleLink();
    void placeOverEditor(QWidget *view);

    LibrarySession &m_library;
    EditorSession &m_editor;
    PageActions &m_actions;
    WindowState &m_window;
    QPointer<QWidget> m_editorView;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_pageView = nullptr;
    PageHeader *m_header = nullptr;
    FormatBar *m_formatBar = nullptr;
    QWidget *m_editorHost = nullptr;
    // Holds the editor's host and the place that stands in for it.
    QStackedWidget *m_surface = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_insteadPlace = nullptr;
    QWidget *m_besidePlace = nullptr;
    QWidget *m_besideDivider = nullptr;
    QPointer<QWidget> m_cleanView;
    LayerMode m_layer = LayerMode::raw;
    QPushButton *m_example = nullptr;
    QList<QPointer<QWidget>> m_overEditor;
    std::optional<QString> m_headerPageID; // the page the header shows
    std::optional<QString> m_heldFor;      // the page whose body the header waits for
};
