#pragma once

#include "AI/AskNotes/NotesSummarizer.h"

#include <QColor>
#include <QDialog>

#include <optional>

class PageActions;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct ThemePalette;

// The "notesSummary" sheet: what the summarizer publishes of its last run, redrawn as it changes (the notes
// left out as never sent, the progress line, the failure, the summary's groups with each line's note, the
// scorecard), with "Copy", "Save as Page" (a menu of sections when the notes lie in two or more) and "Done".
// It holds no state of its own; every way of closing it, following a note and saving set `showing` false,
// and the summary goes on being written while the sheet is down.
// Thread: main thread only. Failure: none of its own; the summarizer's failure sentence is shown unchanged.
class NotesSummaryView : public QDialog {
    Q_OBJECT
public:
    NotesSummaryView(NotesSummarizer &summarizer, PageActions &pages, const ThemePalette &palette,
                     QWidget *parent = nullptr);

    // The notice of a chosen note whose notebook is never sent to an AI.
    static QString excludedNotice(const QString &title);
    // The sheet's title before any note is being summarised.
    static const QString &untitled();
    // The progress line while the summarizer has none of its own.
    static const QString &reading();

    // "Done" and Escape.
    void reject() override;

private:
    QColor textColour() const;
    QColor secondaryColour() const;
    void refresh();
    void refreshHeader();
    void fillContent();
    void addGroup(const QString &heading, const QList<NotesSummarizer::Item> &items);
    void addScorecard(const NotesSummarizer::Scorecard &scorecard);
    QWidget *noteLink(const QString &pageID, const QString &pageTitle);
    void follow(const QString &pageID);
    void save(const std::optional<QString> &sectionID);

    NotesSummarizer &m_summarizer;
    PageActions &m_pages;
    const ThemePalette &m_palette;
    QLabel *m_title;
    QPushButton *m_copy;
    QPushButton *m_save;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_stack = nullptr;
};
