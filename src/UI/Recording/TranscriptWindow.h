#pragma once

#include "AI/Recording/RecordingController.h"
#include "AI/Recording/TranscriptCache.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QStackedWidget;
class ViewHost;
class WindowState;
struct ThemePalette;

// The transcript window's rows as a list model, so the list view makes only the rows near its viewport.
// A new set of rows replaces only what changed after the common beginning: a phrase in progress or a new line
// never rebuilds the rows above it.
// Thread: main thread only. Failure: none.
class TranscriptRows : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setLines(const QVector<RecordingController::WindowLine> &lines);
    const QVector<RecordingController::WindowLine> &lines() const { return m_lines; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }
    // Display: "m:ss You: text", as a copied row reads.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QVector<RecordingController::WindowLine> m_lines;
};

// What the recorder hears while it records, one row a line ("You" in the accent, "Them" in the AI colour,
// phrases still being heard in the secondary colour), with the empty text and the footer the recorder's state
// gives; it follows the newest line while the user is within 24 px of the bottom.
// Thread: main thread only. Failure: none of its own; the recorder's problem and fallback sentences are shown.
class TranscriptView : public QWidget {
    Q_OBJECT
public:
    TranscriptView(RecordingController &recorder, const WindowState &window, QWidget *parent = nullptr);

    // The fallback notice, when given, on its own line over "Transcript updates about once a minute".
    static QString footer(const std::optional<QString> &fallback);
    // The text shown while there are no rows, and the footer (none: no footer), for the recorder as it is.
    static QString emptyText(const RecordingController &recorder);
    static std::optional<QString> footerFor(const RecordingController &recorder, bool hasSpokenLines);

    // A row's colours: "You" in the accent and "Them" in the AI colour; words still being heard in the
    // secondary colour, settled ones in the text colour.
    struct RowColours {
        QColor who;
        QColor text;
    };
    static RowColours coloursOf(const RecordingController::WindowLine &row, const ThemePalette &palette);

    // What the follow rule watches: the rows' height, and whether the visible part ends within 24 px of it.
    struct ScrollSpot {
        int height = 0;
        bool atBottom = true;
        bool operator==(const ScrollSpot &) const = default;
    };

    QLabel *title() const { return m_title; }
    QLabel *dot() const { return m_dot; }
    QLabel *emptyLabel() const { return m_empty; }
    QLabel *footerLabel() const { return m_footer; }
    QWidget *footerDivider() const { return m_footerDivider; }
    QListView *list() const { return m_list; }
    const TranscriptRows &rows() const { return m_rows; }

private:
    void scheduleRefresh();
    void refresh();
    void applyPalette();
    void watchScroll();

    RecordingController &m_recorder;
    const WindowState &m_window;
    TranscriptCache m_cache;
    TranscriptRows m_rows;
    QLabel *m_dot;
    QLabel *m_title;
    QStackedWidget *m_body;
    QListView *m_list;
    QLabel *m_empty;
    QWidget *m_footerDivider;
    QLabel *m_footer;
    ScrollSpot m_spot;
    bool m_refreshQueued = false;
};

// The "transcript" window: the view at 420 × 560, no smaller than 320 × 300, which keeps the recorder's
// `transcriptWindowOpen` true while it is on screen.
// Thread: main thread only. Failure: none.
class TranscriptWindow : public QWidget {
    Q_OBJECT
public:
    TranscriptWindow(RecordingController &recorder, const WindowState &window, QWidget *parent = nullptr);
    ~TranscriptWindow() override;

    TranscriptView *view() const { return m_view; }

    // The window in place of its placeholder scene.
    static void install(ViewHost &host, RecordingController &recorder, const WindowState &window);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<RecordingController> m_recorder;
    TranscriptView *m_view;
};
