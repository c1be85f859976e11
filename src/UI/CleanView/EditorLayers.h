#pragma once

#include <QObject>
#include <QString>

#include <optional>

class AIFeatures;
class AppModel;
class CleanView;
class EditorColumn;
class QAbstractButton;
class QLabel;
class QWidget;
class ViewHost;

// The editor column's layers for the open page: the bar over the page (the Raw / Side by Side / Clean picker
// and the "earlier version" notice once the page has a clean version, the cleaning line before it has one)
// and the clean view beside the editor or in its place, as the chosen layer and the page's clean version say.
// Thread: main thread only. Failure: none of its own.
class EditorLayers : public QObject {
    Q_OBJECT
public:
    EditorLayers(AppModel &model, AIFeatures &ai, EditorColumn &column);

    // The layers and the page header's AI controls, in the main window's editor column.
    static void install(ViewHost &host, AppModel &model, AIFeatures &ai);

    QWidget *bar() const { return m_bar; }
    CleanView *cleanView() const { return m_view; }
    QAbstractButton *pickerButton(int index) const;
    QLabel *staleNotice() const { return m_stale; }
    QWidget *cleaningRow() const { return m_cleaningRow; }
    void refresh();

private:
    AppModel &m_model;
    AIFeatures &m_ai;
    EditorColumn &m_column;
    QWidget *m_bar;
    QWidget *m_picker;
    QLabel *m_stale;
    QWidget *m_cleaningRow;
    QLabel *m_cleaningText;
    CleanView *m_view;
    // The page the stale notice was last worked out for, until the library changes.
    std::optional<QString> m_stalePage;
};
