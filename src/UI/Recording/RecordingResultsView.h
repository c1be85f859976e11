#pragma once

#include "AI/Recording/RecordingResults.h"

#include <QWidget>

class QLabel;
class QPushButton;
class RecordingController;
struct ThemePalette;

// "From the recording" in the advice feed: the recorder's summary of the page's last recording as it stands
// (reading, why there is none, or the overview, next steps and methodology gaps), each piece with "+ Add",
// which puts its Markdown after the line the caret is in. The feed makes it again whenever the entry changes.
// Thread: main only. Failure: none of its own; an add the editor can't take inserts nothing and says nothing.
class RecordingResultsView : public QWidget {
    Q_OBJECT
public:
    // Made only while the recorder holds an entry for `pageID`.
    RecordingResultsView(RecordingController &recorder, const QString &pageID, const ThemePalette &palette,
                         QWidget *parent = nullptr);

    // One row of a done summary: its symbol, what it shows and what "+ Add" puts in the page.
    struct Row {
        QString symbol;
        QString text;
        QString markdown;
        bool operator==(const Row &) const = default;
    };
    // The done summary's blocks, in order; a subhead stands before the first row of its block.
    struct Block {
        std::optional<QString> subhead;
        QList<Row> rows;
        bool operator==(const Block &) const = default;
    };
    static QList<Block> blocks(const RecordingResults &results);

    static const QString &addHelp();
    QList<QPushButton *> addButtons() const { return m_adds; }

private:
    QList<QPushButton *> m_adds;
};
