/*
 * Shows the recorder's transcript in a window of its own and keeps it current. A signal from the
 * recorder queues one refresh, which takes the lines from the cache, gives them to TranscriptRows
 * and sets the title, the empty text and the footer from the recorder's state. RowDelegate draws
 * the rows straight from that model, with colours read from the window state as it paints. Changes
 * of the scroll bar go to watchScroll(), which decides whether to follow the newest line.
 * TranscriptWindow wraps the view and tells the recorder whether it is open.
 */
#include "UI/Recording/TranscriptWindow.h"

#include "App/Core/ThemePalette.h"
#include "App/Core/WindowState.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/MainWindow.h"
#include "UI/ViewHost.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHideEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int sidePadding = 14;
constexpr int rowGap = 8;
// In pixels, which fits the scroll bar only because the list scrolls per pixel rather than per
// item.
constexpr int followWithin = 24;

QFont transcriptCaptionFont() { return PanelStyle::caption(); }
QFont calloutFont(bool bold = false) { return PanelStyle::font(0.95, bold); }

// One row: the time stamp, who spoke and what was said, 8 px apart on the first line's baseline; the words
// wrap inside what is left of the column and the row keeps its full height.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const TranscriptRows &rows, const WindowState &window, QListView *view)
        : QStyledItemDelegate(view), m_rows(rows), m_window(window), m_view(view)
    {
    }

    // The height depends on the width through the wrapping, so this width and the one paint() gets
    // in option.rect have to agree, or the words would be cut off or leave a hole.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const Parts parts = measure(index, m_view->viewport()->width());
        return {m_view->viewport()->width(), parts.height + rowGap};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ThemePalette &palette = m_window.palette();
        const RecordingController::WindowLine &row = m_rows.lines().at(index.row());
        const Parts parts = measure(index, option.rect.width());
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, PanelStyle::colour(palette.selectionColor()));
        // Half of the gap goes above the words and the other half stays below them, which makes a
        // full gap between two rows.
        const int top = option.rect.top() + rowGap / 2;
        int x = option.rect.left() + sidePadding;
        // Each call moves x past what it drew, so the order of the three calls below is the order
        // of the columns.
        const auto draw = [&](const QString &text, const QFont &font, const QColor &colour, int width, int flags) {
            painter->setFont(font);
            painter->setPen(colour);
            // First baselines line up: each text starts lower by what its ascent lacks of the tallest.
            const int drop = parts.ascent - QFontMetrics(font).ascent();
            painter->drawText(QRect(x, top + drop, width, parts.height), flags, text);
            x += width + rowGap;
        };
        draw(parts.stamp, transcriptCaptionFont(), PanelStyle::colour(palette.secondary), parts.stampWidth, Qt::AlignLeft | Qt::AlignTop);
        const TranscriptView::RowColours colours = TranscriptView::coloursOf(row, palette);
        draw(parts.who, calloutFont(true), colours.who, parts.whoWidth, Qt::AlignLeft | Qt::AlignTop);
        draw(row.line.text, calloutFont(), colours.text, parts.textWidth, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        painter->restore();
    }

private:
    struct Parts {
        QString stamp, who;
        int stampWidth = 0, whoWidth = 0, textWidth = 0, ascent = 0, height = 0;
    };

    // Shared by sizeHint() and paint(), so that the height reserved for a row and the layout drawn
    // in it come from the same sums.
    Parts measure(const QModelIndex &index, int width) const
    {
        const RecordingController::WindowLine &row = m_rows.lines().at(index.row());
        Parts parts;
        parts.stamp = RecordingController::clock(row.line.at);
        parts.who = RecordingController::label(row.line.speaker);
        const QFontMetrics caption(transcriptCaptionFont()), who(calloutFont(true)), text(calloutFont());
        parts.stampWidth = caption.horizontalAdvance(parts.stamp);
        parts.whoWidth = who.horizontalAdvance(parts.who);
        // In a column 420 wide, with a stamp of 30 and a name of 28, the words get 420 - 28 - 30 -
        // 28 - 16 = 318. The floor of 40 keeps a usable wrapping width when the column is narrower
        // than its fixed parts.
        parts.textWidth = std::max(40, width - 2 * sidePadding - parts.stampWidth - parts.whoWidth - 2 * rowGap);
        parts.ascent = std::max({caption.ascent(), who.ascent(), text.ascent()});
        // The height is only a bound too large to be reached; the width is what makes the text
        // wrap.
        const QRect wrapped = text.boundingRect(QRect(0, 0, parts.textWidth, 1 << 20), Qt::TextWordWrap, row.line.text);
        // paint() lowers the words by what their ascent lacks of the tallest, so the row grows by
        // as much: with ascents of 14 and 13 and wrapped words 34 high, it needs 35. Without this
        // the last line could lose its lower edge.
        parts.height = std::max({caption.height(), who.height(), wrapped.height()}) + parts.ascent - text.ascent();
        return parts;
    }

    const TranscriptRows &m_rows;
    const WindowState &m_window;
    QListView *m_view;
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

QLabel *quietLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

} // namespace

// Rows.

void TranscriptRows::setLines(const QVector<RecordingController::WindowLine> &lines)
{
    // Finds the common beginning and replaces the rest. From A, B, c to A, B, C, D the first two
    // match: row 2 is removed, then rows 2 to 3 are inserted. Equal lists send no signal at all,
    // so the selection and the scroll position are left alone.
    const auto differs = std::mismatch(m_lines.cbegin(), m_lines.cend(), lines.cbegin(), lines.cend());
    const int same = int(differs.first - m_lines.cbegin());
    if (same < m_lines.size()) {
        beginRemoveRows({}, same, int(m_lines.size()) - 1);
        // The list has to change between the begin and end calls, as the model's views rely on the
        // row count matching what was announced.
        m_lines.resize(same);
        endRemoveRows();
    }
    if (same < lines.size()) {
        beginInsertRows({}, same, int(lines.size()) - 1);
        // The whole list is assigned though only the tail is announced; the rows before it compare
        // equal, so the views miss nothing.
        m_lines = lines;
        endInsertRows();
    }
}

QVariant TranscriptRows::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_lines.size())
        return {};
    const SpokenLine &line = m_lines.at(index.row()).line;
    return QString(RecordingController::clock(line.at) + u' ' + RecordingController::label(line.speaker) +
                   QStringLiteral(": ") + line.text);
}

// The view.

TranscriptView::TranscriptView(RecordingController &recorder, const WindowState &window, QWidget *parent)
    : QWidget(parent), m_recorder(recorder), m_window(window)
{
    setObjectName(QStringLiteral("transcriptView"));
    setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(sidePadding, 10, sidePadding, 10);
    header->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setObjectName(QStringLiteral("transcriptDot"));
    // The pixmap is sized in device pixels, 16 by 16 at a ratio of 2, and the ratio set on it lets
    // the painter below go on working in 8 by 8 logical units.
    QPixmap dot(8 * devicePixelRatio(), 8 * devicePixelRatio());
    dot.setDevicePixelRatio(devicePixelRatio());
    dot.fill(Qt::transparent);
    {
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x3B, 0x30));
        p.drawEllipse(QRectF(0, 0, 8, 8));
    }
    m_dot->setPixmap(dot);
    header->addWidget(m_dot);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("transcriptTitle"));
    m_title->setFont(PanelStyle::font(1.05, true));
    header->addWidget(m_title);
    header->addStretch(1);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    m_body = new QStackedWidget(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("transcriptRows"));
    m_list->setModel(&m_rows);
    m_list->setItemDelegate(new RowDelegate(m_rows, window, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the list is resized, as another width wraps the words
    // differently and changes the rows' heights.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContentsMargins(0, sidePadding - rowGap / 2, 0, sidePadding - rowGap / 2);
    auto *copy = new QAction(m_list);
    copy->setShortcut(QKeySequence::Copy);
    // Active only while the list itself has the focus, so the copy shortcut is not taken from
    // other widgets of the window.
    copy->setShortcutContext(Qt::WidgetShortcut);
    m_list->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] {
        QModelIndexList chosen = m_list->selectionModel()->selectedRows();
        // Selected rows come in the order of selection; sorting the indexes puts the copied lines
        // in transcript order.
        std::sort(chosen.begin(), chosen.end());
        QStringList lines;
        for (const QModelIndex &index : std::as_const(chosen))
            lines.append(index.data().toString());
        // Copying with nothing selected leaves the clipboard as it was.
        if (!lines.isEmpty())
            QApplication::clipboard()->setText(lines.join(u'\n'));
    });
    // The list is page 0 and the empty text, added below, page 1; refresh() switches between them
    // by these numbers.
    m_body->addWidget(m_list);
    auto *emptyPage = new QWidget(m_body);
    auto *emptyStack = new QVBoxLayout(emptyPage);
    emptyStack->setContentsMargins(sidePadding, sidePadding, sidePadding, sidePadding);
    m_empty = quietLabel(calloutFont(), emptyPage);
    m_empty->setObjectName(QStringLiteral("transcriptEmpty"));
    emptyStack->addWidget(m_empty);
    emptyStack->addStretch(1);
    m_body->addWidget(emptyPage);
    stack->addWidget(m_body, 1);

    m_footerDivider = divider(this);
    stack->addWidget(m_footerDivider);
    m_footer = quietLabel(transcriptCaptionFont(), this);
    m_footer->setObjectName(QStringLiteral("transcriptFooter"));
    m_footer->setContentsMargins(sidePadding, 6, sidePadding, 6);
    stack->addWidget(m_footer);

    // The braced list compiles only while all these signals have the same type, so one with other
    // parameters needs its own connect.
    for (auto signal : {&RecordingController::phaseChanged, &RecordingController::transcriptVersionChanged,
                        &RecordingController::partialsChanged, &RecordingController::transcriptProblemChanged,
                        &RecordingController::liveFallbackNoticeChanged, &RecordingController::recordingChanged})
        connect(&recorder, signal, this, &TranscriptView::scheduleRefresh);
    connect(&window, &WindowState::paletteChanged, this, &TranscriptView::applyPalette);
    QScrollBar *bar = m_list->verticalScrollBar();
    // The range changes when rows come or grow, the value when the list scrolls; the follow rule
    // needs both to know where the user was before the rows grew.
    connect(bar, &QScrollBar::rangeChanged, this, &TranscriptView::watchScroll);
    connect(bar, &QScrollBar::valueChanged, this, &TranscriptView::watchScroll);
    // These come last because they use the labels and the list made above. The signals tell only
    // of later changes, so the first colours and contents must be set here.
    applyPalette();
    refresh();
}

TranscriptView::RowColours TranscriptView::coloursOf(const RecordingController::WindowLine &row,
                                                    const ThemePalette &palette)
{
    // Two separate choices: the speaker decides the name's colour, and whether the phrase is still
    // in progress decides the words' colour.
    const bool you = row.line.speaker == SpokenLine::Speaker::you;
    return {PanelStyle::colour(you ? palette.accent : palette.ai),
            PanelStyle::colour(row.inProgress ? palette.secondary : palette.text)};
}

QString TranscriptView::footer(const std::optional<QString> &fallback)
{
    const QString updates = QStringLiteral("Transcript updates about once a minute");
    return fallback ? *fallback + u'\n' + updates : updates;
}

QString TranscriptView::emptyText(const RecordingController &recorder)
{
    // The order matters: a transcript problem goes before whatever the phase would say, and the
    // text about a stopped recording is left for when a finished one exists.
    if (recorder.transcriptProblem())
        return *recorder.transcriptProblem();
    if (recorder.phase() == RecordingController::Phase::recording)
        return QStringLiteral("Listening… what's said shows here as it's heard.");
    if (!recorder.lastFinished())
        return QStringLiteral("The transcript shows here while you record.");
    return QStringLiteral("Recording stopped. The transcript is in the note.");
}

std::optional<QString> TranscriptView::footerFor(const RecordingController &recorder, bool hasSpokenLines)
{
    // While recording, the footer appears only if there is neither live transcription nor a
    // problem. Afterwards it appears only if something was spoken, since emptyText() already says
    // the same sentence in an empty list. In the remaining cases there is no footer.
    const bool recording = recorder.phase() == RecordingController::Phase::recording;
    if (recording && !recorder.transcribingLive() && !recorder.transcriptProblem())
        return footer(recorder.liveFallbackNotice());
    if (!recording && recorder.lastFinished() && hasSpokenLines)
        return QStringLiteral("Recording stopped. The transcript is in the note.");
    return std::nullopt;
}

// The recorder changes several observed values in one go (a live transcriber given up sets the notice, then
// lets the transcriber go): one drawing once they all have changed.
void TranscriptView::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // A zero timer fires once control is back in the event loop, after the current run of changes.
    // With this view as its context, it is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, &TranscriptView::refresh);
}

void TranscriptView::refresh()
{
    // Cleared before anything is read, so a change signalled during the drawing queues another
    // refresh instead of being lost.
    m_refreshQueued = false;
    const bool recording = m_recorder.phase() == RecordingController::Phase::recording;
    m_dot->setVisible(recording);
    m_title->setText(recording ? QStringLiteral("Live transcript") : QStringLiteral("Transcript"));

    // A current recording goes first; without one the last finished recording keeps its lines on
    // show after the stop.
    const std::optional<RecordingManifest> &manifest =
        m_recorder.manifest() ? m_recorder.manifest() : m_recorder.lastFinished();
    const RecordingManifest *shown = manifest ? &*manifest : nullptr;
    const quint64 version = m_recorder.transcriptVersion();
    m_rows.setLines(m_cache.windowLines(version, shown, m_recorder.partials()));
    m_empty->setText(emptyText(m_recorder));
    m_body->setCurrentIndex(m_rows.lines().isEmpty() ? 1 : 0);

    // Asks for the spoken lines rather than the rows, because the rows are made with the partials
    // as well.
    const std::optional<QString> footer = footerFor(m_recorder, !m_cache.spokenLines(version, shown).isEmpty());
    m_footerDivider->setVisible(footer.has_value());
    m_footer->setVisible(footer.has_value());
    m_footer->setText(footer.value_or(QString()));
}

void TranscriptView::applyPalette()
{
    const ThemePalette &palette = m_window.palette();
    // Starts from the present palette, so the roles not set below keep their colours.
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, PanelStyle::colour(palette.editor));
    colours.setColor(QPalette::Base, PanelStyle::colour(palette.editor));
    colours.setColor(QPalette::WindowText, PanelStyle::colour(palette.text));
    colours.setColor(QPalette::Text, PanelStyle::colour(palette.text));
    setPalette(colours);
    for (QLabel *quiet : {m_empty, m_footer}) {
        QPalette secondary = quiet->palette();
        secondary.setColor(QPalette::WindowText, PanelStyle::colour(palette.secondary));
        quiet->setPalette(secondary);
    }
    // The delegate reads its colours while painting, so a repaint is enough and no row has to be
    // rebuilt.
    m_list->viewport()->update();
}

// Only a change of the height or of being near the bottom runs the rule, never a plain scroll step.
void TranscriptView::watchScroll()
{
    const QScrollBar *bar = m_list->verticalScrollBar();
    // Maximum plus page step is the height of the whole content: 1000 px of rows in a 400 px
    // viewport give 600 + 400. Here a value of 576 or more counts as at the bottom.
    const ScrollSpot spot{bar->maximum() + bar->pageStep(), bar->value() >= bar->maximum() - followWithin};
    if (spot == m_spot)
        return;
    const ScrollSpot old = std::exchange(m_spot, spot);
    // The old spot decides, since growth itself moves the bottom away: at 600 of 600, a new 40 px
    // row makes the maximum 640, and 600 is then below 616. The scroll calls this method again,
    // which ends without another scroll because m_spot already holds the new height.
    if (old.height < spot.height && old.atBottom)
        m_list->scrollToBottom();
}

// The window.

TranscriptWindow::TranscriptWindow(RecordingController &recorder, const WindowState &window, QWidget *parent)
    : QWidget(parent, Qt::Window), m_recorder(&recorder), m_view(new TranscriptView(recorder, window, this))
{
    setObjectName(QStringLiteral("transcriptWindow"));
    setWindowTitle(QStringLiteral("Transcript"));
    setMinimumSize(320, 300);
    resize(420, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

// While the QWidget part is being destroyed, this class's hideEvent() can no longer be reached, so
// a window destroyed while open has to report its closing here.
TranscriptWindow::~TranscriptWindow()
{
    // The application's recorder may go before its windows.
    if (m_recorder)
        m_recorder->setTranscriptWindowOpen(false);
}

void TranscriptWindow::install(ViewHost &host, RecordingController &recorder, const WindowState &window)
{
    // The factory holds references to the recorder and the window state, so both must still exist
    // when the host calls it. The main window becomes the parent and so owns the transcript
    // window.
    QWidget *main = &host.window();
    host.addWindow(QStringLiteral("transcript"),
                   [&recorder, &window, main] { return new TranscriptWindow(recorder, window, main); });
}

void TranscriptWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_recorder->setTranscriptWindowOpen(true);
}

void TranscriptWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising hides the window only for the desktop; its content is still the user's to come back to.
    if (!event->spontaneous())
        m_recorder->setTranscriptWindowOpen(false);
}
