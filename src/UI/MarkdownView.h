#pragma once

#include "Markdown/MarkdownBlocks.h"

#include <QWidget>

class QVBoxLayout;

// Shows an AI answer: runs of text as styled labels and pipe tables as real grids, stacked with
// 8 px between them. Callers set fonts and text selection around it.
class MarkdownView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit MarkdownView(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

Q_SIGNALS:
    void textChanged();

private:
    void rebuild();

    QString m_text;
    QVBoxLayout *m_layout = nullptr;
};

// One table: a bold header row on a tinted band, striped body rows, hairlines between cells and a
// rounded outline.
class MarkdownTableView : public QWidget {
    Q_OBJECT

public:
    MarkdownTableView(const QStringList &header, const QList<QStringList> &rows,
                      const QList<MarkdownBlocks::Alignment> &alignments, QWidget *parent = nullptr);

    static constexpr qreal cornerRadius = 6;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_outline = nullptr;
};
