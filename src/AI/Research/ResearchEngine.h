#pragma once

#include "AI/Research/NativeResearch.h"
#include "AI/Research/ResearchHosts.h"
#include "AI/Research/ResearchMethod.h"
#include "AI/Research/WebResult.h"
#include "Editor/Core/ResearchKind.h"
#include "Platform/KeychainStore.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
struct AppServices;
class CallQuestions;
class ClaudeService;
class Clock;
class HTTPTransport;
class Prefs;
class ResearchRequests;

// Turns a research request into a card: at once a card that says it is searching, then a dated report with
// its web sources made by the route the chosen AI allows (its provider's own web search, the command-line
// AI's session with its web tools, or search results the AI writes from), or one sentence of why not and the
// remedy the card offers. Every outside request is preceded by a fresh look at whether the page may still be
// sent, and all of them stop when the application quits.
// Thread: main thread only; streamed text arrives on a session's thread into a locked sink that an 80 ms pump
// on the clock copies into the card. Failure: never thrown; a card ends failed with its sentence.
class ResearchEngine : public QObject {
    Q_OBJECT
public:
    struct Card {
        enum class Origin { advice, chat };
        QString id;
        QString subject;
        QString request;
        ResearchKind kind = ResearchKind::topic;
        std::optional<QString> pageID;
        Origin origin = Origin::advice;
        QString markdown;
        bool streaming = true;
        std::optional<QString> failure;
        bool noWebAccess = false;
        std::optional<ResearchFix> fix;
        std::optional<QString> note;
        std::optional<ResearchMethod> method;
        bool accepted = false;
        QDateTime date;
        std::optional<QDateTime> finishedAt;
        bool operator==(const Card &) const = default;
    };

    struct Peers {
        AppModel &model;
        ClaudeService &claude;
        Prefs &prefs;
        Clock &clock;
        HTTPTransport &http;
        // The AI purpose's secret store: the presets' keys and the web search key.
        KeychainStore aiKeys;
        // Puts a line at the caret while the editor shows the page.
        CallQuestions &callQuestions;
        // Appends a report to a page as a section of its own; true when it was written.
        std::function<QFuture<bool>(const QString &markdown, const QString &pageID)> appendSection;
        ResearchHosts hosts;
    };

    explicit ResearchEngine(Peers peers, QObject *parent = nullptr);
    ~ResearchEngine() override;
    // The application's engine: it takes the research command's requests and stops at quit.
    static ResearchEngine *build(AppModel &model, AppServices &services, ClaudeService &claude, KeychainStore aiKeys,
                                 CallQuestions &callQuestions,
                                 std::function<QFuture<bool>(const QString &, const QString &)> appendSection,
                                 ResearchHosts hosts, QObject *parent);

    // Resolves to the card as it ended, or to the last copy of it once it was dismissed.
    QFuture<Card> research(const QString &request, const QString &subject, const std::optional<QString> &pageID,
                           Card::Origin origin, ResearchKind kind);
    QFuture<void> accept(const QString &id);
    void addToPage(const QString &id);
    void dismiss(const QString &id);
    void setExpanded(const QString &id, bool expanded);
    const QList<Card> &cards() const { return m_cards; }
    const QSet<QString> &expanded() const { return m_expanded; }
    // Stops every request still in flight.
    void quit();

    static QString privateSentence();
    static QString notConnectedSentence();
    // An AI that twice answered without the kind's sections: what the user can do about it, with `name` the AI's.
    static QString unusableReplySentence(const QString &name);

Q_SIGNALS:
    void cardsChanged();
    void expandedChanged();

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;
    struct Keys;

    void whenStatusKnown(const RunPtr &run);
    // Cards that failed only because no AI was connected run again once one is.
    void followStatus();
    // The reply check of a run through the AI service, counting the replies it turned down.
    std::function<std::optional<QString>(const QString &)> replyCheck(const RunPtr &run,
                                                                      std::function<std::optional<QString>(const QString &)> check);
    // The sentence of a failed AI turn: the AI's own, or research's when the replies could not be used.
    QString turnFailure(const RunPtr &run, const std::exception_ptr &error) const;
    void route(const RunPtr &run, const Keys &keys);
    void nativeRoute(const RunPtr &run, NativeSearchAPI api, const Keys &keys);
    void sessionRoute(const RunPtr &run);
    void webResultsRoute(const RunPtr &run, const Keys &keys);
    void searchNext(const RunPtr &run, const QStringList &queries, qsizetype at, QList<WebResult> gathered);
    void writeFromResults(const RunPtr &run, const QList<WebResult> &results);
    void schedulePump(const RunPtr &run);

    void update(const RunPtr &run, const std::function<void(Card &)> &change);
    void fail(const RunPtr &run, const QString &text, bool noWeb = false, std::optional<ResearchFix> fix = std::nullopt);
    void finish(const RunPtr &run, const QString &markdown);
    // The sentence of an error the route does not word itself.
    QString sentenceOf(const std::exception_ptr &error) const;
    ResearchGate gateOf(const RunPtr &run) const;
    ResearchConsent consent() const;
    void noteStarted();

    Peers m_peers;
    ResearchRequests *m_requests;
    QList<Card> m_cards;
    QSet<QString> m_expanded;
    QHash<QString, RunPtr> m_runs;
};
