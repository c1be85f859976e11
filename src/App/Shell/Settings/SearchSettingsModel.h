#pragma once

#include <QObject>
#include <QString>

#include <optional>

class Prefs;
class SearchIndexSession;

// The Search pane's state: the two on-device extras, the index's counts and the last attachment pass, and the
// two maintenance actions. The toggles are read when the pane is made and written at each change; the counts
// come from the index's reader thread and are asked again whenever the index moves, so the window never waits.
// Thread: main thread only. Failure: without an index, or when a count cannot be read, the counts are 0 and the
// actions do nothing; the index logs its own failures.
class SearchSettingsModel : public QObject {
    Q_OBJECT
public:
    SearchSettingsModel(Prefs &prefs, SearchIndexSession &index, QObject *parent = nullptr);

    bool semanticSearch() const { return m_semantic; }
    void setSemanticSearch(bool on);
    bool ocr() const { return m_ocr; }
    // Applies from the next attachment pass; it starts none.
    void setOCR(bool on);

    qint64 pageCount() const { return m_pages; }
    qint64 vectorCount() const { return m_vectors; }
    // "Last pass: …" once an attachment pass did something.
    std::optional<QString> lastPassLine() const;

    // Both do nothing without an index.
    void rebuildIndex();
    void rereadAttachments();

Q_SIGNALS:
    // The counts or the last-pass line changed.
    void changed();

private:
    void readCounts();

    Prefs &m_prefs;
    SearchIndexSession &m_index;
    bool m_semantic;
    bool m_ocr;
    qint64 m_pages = 0;
    qint64 m_vectors = 0;
};
