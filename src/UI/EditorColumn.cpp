#include "UI/EditorColumn.h"

#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/PageActions.h"
#include "App/Core/WindowState.h"
#include "UI/FormatBar.h"
#include "UI/PageHeader.h"
#include "UI/ThemedStyle.h"
#include "Storage/LibrarySnapshot.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QFuture>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Where a view laid over the editor page stands: the property holds its alignment; the margins keep it off the
// page's edges (a centred view from the sides and 18 px above the bottom, a corner one 12 px above and 18 px in).
const char *const kOverEditorAlignment = "veltOverEditorAlignment";
constexpr int kOverEditorSide = 16;
constexpr int kCentreBelow = 18;
constexpr int kEndBelow = 12;
constexpr int kEndRight = 18;

// The outline of a page with a folded corner, for the empty state.
class PageSymbol : public QWidget {
public:
    explicit PageSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(40, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::PlaceholderText), 2));
        QPolygonF page;
        page << QPointF(6, 3) << QPointF(26, 3) << QPointF(35, 12) << QPointF(35, 45) << QPointF(6, 45);
        p.drawPolygon(page);
        p.drawPolyline(QPolygonF() << QPointF(26, 3) << QPointF(26, 12) << QPointF(35, 12));
        for (int y : {21, 28, 35})
            p.drawLine(QPointF(12, y), QPointF(29, y));
    }
};

} // namespace

EditorColumn::EditorColumn(LibrarySession &library, EditorSession &editor, LibraryOperations &operations,
                           PageActions &actions, WindowState &window, QWidget *editorView, QWidget *parent)
    : QWidget(parent), m_library(library), m_editor(editor), m_actions(actions), m_window(window),
      m_editorView(editorView)
{
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // No page open.
    m_empty = new QWidget(m_stack);
    auto *empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    auto *symbol = new PageSymbol(m_empty);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("No Page Open"), m_empty);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    empty->addWidget(title, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(QStringLiteral("Pick a page, or press Ctrl+N to write a new one."), m_empty);
    hint->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(hint, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_stack->addWidget(m_empty);

    // The open page.
    m_pageView = new QWidget(m_stack);
    auto *rows = new QVBoxLayout(m_pageView);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_header = new PageHeader(library, operations, actions, window, editor.editor(), m_pageView);
    rows->addWidget(m_header);
    m_formatBar = new FormatBar(editor.editor(), m_pageView);
    rows->addWidget(m_formatBar);
    // Queued: a closing menu or popover hands the focus back to a widget of its own choosing first.
    connect(
        m_formatBar, &FormatBar::doneWithFocus, this,
        [this] {
            if (m_editorView && m_editorView->isVisible())
                m_editorView->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    auto *divider = new QWidget(m_pageView);
    divider->setFixedHeight(1);
    // A translucent grey that shows on light and dark pages; only this role is its own.
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, QColor(128, 128, 128, 60));
    divider->setPalette(line);
    divider->setAutoFillBackground(true);
    rows->addWidget(divider);
    // Built before the editor moves in, so that no layer change ever reparents it: the clean view moves.
    m_content = new QWidget(m_pageView);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    auto *sides = new QHBoxLayout;
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(0);
    content->addLayout(sides, 1);
    m_surface = new QStackedWidget(m_content);
    m_surface->setMinimumWidth(pageMinimum);
    m_editorHost = new QWidget(m_surface);
    m_surface->addWidget(m_editorHost);
    m_insteadPlace = new QWidget(m_surface);
    new QVBoxLayout(m_insteadPlace);
    m_insteadPlace->layout()->setContentsMargins(0, 0, 0, 0);
    m_surface->addWidget(m_insteadPlace);
    sides->addWidget(m_surface, 1);
    m_besideDivider = new QFrame(m_content);
    static_cast<QFrame *>(m_besideDivider)->setFrameShape(QFrame::VLine);
    m_besideDivider->setFixedWidth(1);
    m_besideDivider->hide();
    sides->addWidget(m_besideDivider);
    m_besidePlace = new QWidget(m_content);
    // Its width is the column's to give: it shows only where the page keeps its own minimum beside it, and asks
    // for none of its own, so that it never holds the window wider than the page alone would.
    m_besidePlace->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    new QVBoxLayout(m_besidePlace);
    m_besidePlace->layout()->setContentsMargins(0, 0, 0, 0);
    m_besidePlace->hide();
    sides->addWidget(m_besidePlace, 1);
    rows->addWidget(m_content, 1);
    m_stack->addWidget(m_pageView);

    m_example = new QPushButton(QStringLiteral("See an example"), m_editorHost);
    ThemedStyle::makeTextButton(m_example, QPalette::Link);
    m_example->setCursor(Qt::PointingHandCursor);
    m_example->setToolTip(QStringLiteral("Opens a sample meeting note, with the AI's suggestions"));
    m_example->hide();
    connect(m_example, &QPushButton::clicked, this, [this] { m_actions.showExample(); });

    if (m_editorView)
        attachEditor(m_editorView, m_editorHost);

    const auto refreshAll = [this] {
        refresh();
        refreshExampleLink();
    };
    connect(&m_library, &LibrarySession::libraryChanged, this, refreshAll);
    connect(&m_editor, &EditorSession::openPageChanged, this, [this, refreshAll] {
        // Going from one page to another, the header waits for the new body, so that a title never stands
        // over the last page's text. A load that never lands lets it go after a moment.
        const std::optional<OpenPage> &open = m_editor.openPage();
        if (m_editorView && open && m_headerPageID && *m_headerPageID != open->id && showsPage()) {
            m_heldFor = open->id;
            QTimer::singleShot(400, this, [this, id = open->id] {
                if (m_heldFor == id)
                    releaseHeader();
            });
        }
        refreshAll();
    });
    connect(&m_editor, &EditorSession::contentLoaded, this, &EditorColumn::releaseHeader);
    connect(&m_window, &WindowState::exampleLinkChanged, this, [this] { refreshExampleLink(); });
    connect(&m_window, &WindowState::paletteChanged, this, &EditorColumn::applyPalette);
    applyPalette();
    refresh();
    refreshExampleLink();
}

void EditorColumn::attachEditor(QWidget *view, QWidget *container)
{
    if (view->parentWidget() == container)
        return;
    delete container->layout();
    auto *fill = new QVBoxLayout(container);
    fill->setContentsMargins(0, 0, 0, 0);
    view->setParent(container);
    fill->addWidget(view);
    view->show();
}

void EditorColumn::setFindBar(QWidget *bar)
{
    auto *rows = static_cast<QVBoxLayout *>(m_pageView->layout());
    bar->setParent(m_pageView);
    rows->insertWidget(rows->indexOf(m_content), bar);
}

void EditorColumn::setTop(QWidget *view)
{
    view->setParent(this);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, view);
}

void EditorColumn::setOverEditor(QWidget *view, Qt::Alignment at)
{
    view->setParent(m_editorHost);
    view->setProperty(kOverEditorAlignment, int(at));
    view->installEventFilter(this);
    if (m_overEditor.isEmpty())
        m_editorHost->installEventFilter(this);
    m_overEditor.append(view);
    placeOverEditor(view);
}

void EditorColumn::placeOverEditor(QWidget *view)
{
    if (!view->isVisible())
        return;
    const auto at = Qt::Alignment(view->property(kOverEditorAlignment).toInt());
    const QRect page = m_editorHost->rect();
    if (at & Qt::AlignHCenter) {
        const int width = std::min(view->maximumWidth(), page.width() - 2 * kOverEditorSide);
        const int height = view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
        view->setGeometry((page.width() - width) / 2, page.height() - kCentreBelow - height, width, height);
    } else {
        const QSize size = view->sizeHint();
        view->setGeometry(page.width() - kEndRight - size.width(), page.height() - kEndBelow - size.height(),
                          size.width(), size.height());
    }
    view->raise();
}

bool EditorColumn::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_editorHost && type == QEvent::Resize) {
        for (const QPointer<QWidget> &view : std::as_const(m_overEditor))
            if (view)
                placeOverEditor(view);
    } else if (type == QEvent::Show || type == QEvent::LayoutRequest) {
        if (auto *view = qobject_cast<QWidget *>(watched); view && m_overEditor.contains(view))
            placeOverEditor(view);
    }
    return QWidget::eventFilter(watched, event);
}

void EditorColumn::setLayers(QWidget *bar, QWidget *cleanView)
{
    auto *content = static_cast<QVBoxLayout *>(m_content->layout());
    bar->setParent(m_content);
    content->insertWidget(0, bar);
    m_cleanView = cleanView;
    cleanView->setParent(m_insteadPlace);
    m_insteadPlace->layout()->addWidget(cleanView);
    cleanView->hide();
}

void EditorColumn::showLayer(LayerMode mode)
{
    if (!m_cleanView)
        return;
    const bool editorHadFocus = m_editorView && m_editorView->hasFocus();
    const bool editorWasHidden = m_layer == LayerMode::polished;
    QWidget *focused = QApplication::focusWidget();
    const bool cleanHadFocus = focused && m_cleanView->isAncestorOf(focused);
    m_layer = mode;
    QWidget *place = mode == LayerMode::split ? m_besidePlace : m_insteadPlace;
    if (m_cleanView->parentWidget() != place) {
        m_cleanView->setParent(place);
        place->layout()->addWidget(m_cleanView);
    }
    m_cleanView->setVisible(mode != LayerMode::raw);
    fitBeside();
    // The stack hides the editor's host, never the editor, and keeps its page loaded.
    m_surface->setCurrentWidget(mode == LayerMode::polished ? m_insteadPlace : m_editorHost);
    if (!m_editorView)
        return;
    // The keyboard follows the page: to the clean view when it takes the editor's place, back to the editor
    // when the editor shows again and the clean view had it (or nothing did).
    if (mode == LayerMode::polished) {
        if (editorHadFocus)
            m_cleanView->setFocus(Qt::OtherFocusReason);
    } else if ((editorWasHidden && (cleanHadFocus || !focused)) || (cleanHadFocus && mode == LayerMode::raw)) {
        m_editorView->setFocus(Qt::OtherFocusReason);
    }
}

bool EditorColumn::showsPage() const { return m_stack->currentWidget() == m_pageView; }

void EditorColumn::refresh()
{
    const std::optional<OpenPage> &open = m_editor.openPage();
    const LibrarySnapshot &library = m_library.snapshot();
    if (!open) {
        m_heldFor.reset();
        m_headerPageID.reset();
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // A page another program deleted stays in view, keyboard and all, until the editor session is done
    // with it: the keystrokes typed meanwhile reach the editor, which hands them to the recovered page
    // that the snapshot lists a moment later (or the session closes the page).
    const auto it = library.pagesByID.constFind(open->id);
    if (it == library.pagesByID.constEnd())
        return;
    if (m_heldFor == open->id)
        return;
    m_header->setPage(*it);
    m_headerPageID = open->id;
    m_stack->setCurrentWidget(m_pageView);
}

void EditorColumn::releaseHeader()
{
    if (!m_heldFor)
        return;
    m_heldFor.reset();
    refresh();
}

void EditorColumn::refreshExampleLink()
{
    m_example->setVisible(m_actions.showsExampleLink() && showsPage());
    if (m_example->isVisible()) {
        placeExampleLink();
        m_example->raise();
    }
}

void EditorColumn::placeExampleLink()
{
    m_example->adjustSize();
    m_example->move(m_editorHost->width() - m_example->width() - 22, 16);
}

void EditorColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitBeside();
    if (m_example->isVisible())
        placeExampleLink();
}

void EditorColumn::fitBeside()
{
    // A page squeezed beside its clean version breaks its words mid-word: the clean version gives way until
    // the column has room for both, and comes back when it has.
    const bool beside = m_layer == LayerMode::split && width() >= pageMinimum + besideMinimum + 1;
    m_besidePlace->setVisible(beside);
    m_besideDivider->setVisible(beside);
}

void EditorColumn::applyPalette()
{
    // Transparent parts of the editor page show the theme's editor colour.
    QPalette p = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    p.setColor(QPalette::Window, QColor::fromRgb(m_window.palette().editor));
    setPalette(p);
}
