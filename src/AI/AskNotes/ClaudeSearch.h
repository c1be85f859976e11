#pragma once

#include "Index/SearchIndex.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class ClaudeService;
class Embedder;
struct AppServices;

// Answers a question in plain words from the user's own pages: picks at most eight of them by keywords and
// meaning, leaves out every page of a never-send notebook, asks the AI with their text, shows the answer as it
// streams in, maps its [n] citations to the pages and, on request, puts the answer with its sources into the
// open page. Made by one line of the AI layer's root; the library tab of the AI panel and the palette drive it.
// Thread: main thread only; the search, the neighbours, the index rows and the page reads run on the work pool
// and land here, streamed pieces are gathered under a lock and copied in every 50 ms. Failure: nothing is
// thrown; an exchange ends with its `failure` sentence.
class ClaudeSearch : public QObject {
    Q_OBJECT
public:
    // One source page of an answer.
    struct Candidate {
        QString id;
        // As the index stores it.
        QString title;
        // The section's place, titles joined by " › "; empty when the page left the library.
        QString path;
        QDateTime modified;
        bool operator==(const Candidate &) const = default;
    };

    // One question with its answer and its sources; source n is candidates[n - 1].
    struct Exchange {
        QString id;
        QString question;
        QList<Candidate> candidates;
        // Markdown: the reply received so far while streaming, the whole reply at the end.
        QString answer;
        // True from the question until the request ended; the sources are still being found while this is
        // true and `searching` too.
        bool streaming = true;
        bool searching = true;
        // The sentence for the user when nothing was found or the request failed.
        std::optional<QString> failure;
        // Source number to page id, for every number the reply cites; filled when the reply is complete.
        QMap<int, QString> citations;
        bool operator==(const Exchange &) const = default;
    };

    // How much page text a request may carry, in characters (graphemes).
    struct Budget {
        qsizetype perSource = 6000;
        qsizetype total = 48000;
        bool operator==(const Budget &) const = default;
    };

    // One word of the question for the keyword half: its stem, matched as a prefix, and as it was written.
    struct KeywordTerm {
        QString stem;
        QString written;
        bool operator==(const KeywordTerm &) const = default;
    };

    // What the meaning half uses; tests hand in a fixed table. None: the index's stored word vectors.
    using EmbedderSource = std::function<std::shared_ptr<const Embedder>(SearchIndex &)>;

    static constexpr int sourcesAsked = 8;
    static constexpr int contentWordsRead = 3000;
    static constexpr int keywordWordsUsed = 12;
    static constexpr int keywordHits = 30;
    static constexpr int neighboursAsked = 30;
    static constexpr float lowestNeighbourScore = 0.1F;
    static constexpr float lowestNeighbourZ = 1.0F;
    static constexpr int rankConstant = 60;
    // Fewer stored page vectors than this say too little about meaning to be asked.
    static constexpr qint64 fewestPagesForMeaning = 30;

    ClaudeSearch(AppModel &model, ClaudeService &claude, QObject *parent = nullptr);
    ~ClaudeSearch() override;
    // Made as the application makes it: with the palette's "Ask Notes" row registered.
    static ClaudeSearch *build(AppModel &model, AppServices &services, ClaudeService &claude, QObject *parent);
    void registerWith(AppServices &services);

    void setEmbedderSource(EmbedderSource source) { m_embedderSource = std::move(source); }

    // Oldest first; nothing removes an exchange, so a request keeps addressing its own by position.
    const QList<Exchange> &exchanges() const { return m_exchanges; }
    // The one notebook to search, or none for every notebook.
    const std::optional<QString> &notebookFilter() const { return m_notebookFilter; }
    void setNotebookFilter(const std::optional<QString> &notebookID);
    // Whether a request may go out now: the AI is ready.
    bool aiReady() const;
    ClaudeService &claude() const { return m_claude; }

    // Appends an exchange at once and fills it; the future carries it as it ended, or none when the question
    // was blank and nothing was asked.
    QFuture<std::optional<Exchange>> ask(const QString &question);
    // The search header's door and the palette's: shows the AI panel on its library tab and asks the text.
    void askInPanel(const QString &question);
    // Asks the current search text in the panel (nothing when it is blank).
    void askAboutSearch();
    // The sources for a question, best first, at most `limit`; the index is read on the work pool.
    QFuture<QList<Candidate>> candidates(const QString &question, int limit = sourcesAsked);
    // Puts the linked answer and its "Sources:" line at the open page's caret; nothing without an open page.
    void insertIntoPage(const Exchange &exchange);

    // The pure rules the engine is made of.
    static const QString &systemPrompt();
    static const QString &nothingFound();
    // The first twelve content words with the words as the question wrote them.
    static QList<KeywordTerm> keywordTerms(const QString &question);
    // The search the keyword half runs.
    static SearchQuery keywordQuery(const QList<KeywordTerm> &terms, const std::optional<QString> &notebookFilter);
    // Rank fusion: 1 / (60 + r) for the keyword hit at r and for the kept neighbour at r; a neighbour
    // `inFilter` refuses still uses up its place.
    static QHash<QString, double> fusedScores(const QStringList &keywordHits,
                                               const QList<SearchIndex::Neighbour> &neighbours,
                                               const std::function<bool(const QString &pageID)> &inFilter);
    // Highest score first.
    static QStringList ranked(const QHash<QString, double> &scores);
    static Budget budget(bool onDeviceWithoutCloud);
    // `bodies[i]` is source i + 1's page text, or none when it could not be read or may not be sent: its
    // number stays a gap.
    static QString prompt(const QString &question, const QList<Candidate> &candidates,
                          const QList<std::optional<QString>> &bodies, const Budget &budget);
    static QMap<int, QString> citations(const QString &reply, const QList<Candidate> &candidates);
    static QString linked(const QString &markdown, const QMap<int, QString> &citations);
    // What "Insert into Page" puts at the caret.
    static QString insertText(const Exchange &exchange);
    // "[" + title + "](velt://page/" + id + ")" with brackets and backslashes of the title escaped.
    static QString pageLink(const QString &title, const QString &pageID);

Q_SIGNALS:
    // An exchange was appended.
    void exchangesChanged();
    // The exchange at that position changed (its sources landed, streamed text was copied in, it ended).
    void exchangeChanged(int index);
    void notebookFilterChanged();

private:
    struct Request;
    struct IndexWork;
    void found(const std::shared_ptr<Request> &request, QList<Candidate> candidates);
    void send(const std::shared_ptr<Request> &request, QList<std::optional<QString>> bodies);
    void copyStreamed(const std::shared_ptr<Request> &request);
    void end(const std::shared_ptr<Request> &request);
    Exchange *exchangeAt(int index);
    void changed(int index);

    AppModel &m_model;
    ClaudeService &m_claude;
    EmbedderSource m_embedderSource;
    QList<Exchange> m_exchanges;
    std::optional<QString> m_notebookFilter;
    // The searches still reading the index on the work pool, which the engine's end waits for: the index goes
    // with the model, right after the engine.
    std::shared_ptr<IndexWork> m_indexWork;
};
