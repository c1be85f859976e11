#pragma once

#include "AI/Links/Edgar.h"
#include "AI/Links/LinkRecords.h"
#include "AI/Research/NativeResearch.h"
#include "AI/Research/ResearchHosts.h"
#include "AI/Research/WebResult.h"
#include "Advice/PageAdvice.h"
#include "Platform/KeychainStore.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AppModel;
struct AppServices;
class CallQuestions;
class ClaudeService;
class Clock;
class HTTPTransport;
class Prefs;
class ProactiveEngine;
class ResearchRequests;

// Finds, after each advice pass, links for the people, companies and press mentions a page names: a person's
// profile (or a people search), a listed company's filings and investor-relations site, a mention's article.
// Each entity is looked up once, its group shown as it arrives and kept beside the page; at most six searches
// a refresh. Whether the page may still leave this machine is asked again before every outside request, and a
// page marked never-send meanwhile stops its refresh as `clear` would; what is in flight stops at quit.
// Thread: main thread only; parsing runs on the work pool. Failure: never thrown; a lookup that fails leaves
// its entity without a group until the next refresh, and a failed write of the side file is logged and let pass.
class LinksEngine : public QObject {
    Q_OBJECT
public:
    // How one refresh reaches the web.
    struct Tavily {
        QString key;
    };
    struct Native {
        NativeSearchAPI api = NativeSearchAPI::openRouter;
        QString key;
        QString model;
        QString baseURL;
        // The provider's display name, in the notices.
        QString name;
    };
    struct Unavailable {
        QString message;
    };
    using Route = std::variant<Tavily, Native, Unavailable>;

    struct Peers {
        AppModel &model;
        ClaudeService &claude;
        // The page's effective proactivity: off keeps its links as they are.
        ProactiveEngine &proactive;
        Prefs &prefs;
        Clock &clock;
        HTTPTransport &http;
        // The AI purpose's secret store: the presets' keys and the web search key.
        KeychainStore aiKeys;
        // Puts a line at the caret while the editor shows the page.
        CallQuestions &callQuestions;
        ResearchHosts hosts;
    };

    static constexpr int countedLookups = 6;

    explicit LinksEngine(Peers peers, QObject *parent = nullptr);
    ~LinksEngine() override;
    // The application's engine: the advice passes hand it their entities, clearing a page's results clears its
    // links, and it stops at quit.
    static LinksEngine *build(AppModel &model, AppServices &services, ClaudeService &claude, ProactiveEngine &proactive,
                              KeychainStore aiKeys, CallQuestions &callQuestions, ResearchHosts hosts, QObject *parent);

    // Ends when this refresh and any queued behind it have ended, at once when it only queues.
    QFuture<void> refresh(const QString &pageID, const QList<LinkEntity> &entities);
    void clear(const QString &pageID);
    // The page's groups to show, in its entities' order (read from its side file the first time).
    QList<Links::Group> groups(const QString &pageID);
    std::optional<QString> notice(const QString &pageID) const;
    bool searching(const QString &pageID) const { return m_searching.contains(pageID); }
    // Inserts the link as a Markdown line at the caret while the editor shows the page; only web addresses.
    void add(const Links::Link &link, const QString &pageID);
    // Opens a web link with the desktop's browser; any other address is left alone.
    void open(const Links::Link &link);
    // Lookups started since launch.
    qint64 lookups() const { return m_lookups; }
    // Stops every request in flight; the refreshes waiting on them end with what they have.
    void quit();

    // What an advice pass hands on: the entities the body really names, and the people typed in it (the body
    // without its call transcript) with `company` for those whose line names none. Thread: any.
    static std::optional<QList<LinkEntity>> pageEntities(std::optional<QList<LinkEntity>> entities, const QString &body,
                                                         const std::optional<QString> &company);

    static QString localNotice();
    static QString connectKeyNotice();
    // How the current back end, settings and stored keys reach the web.
    Route route(const std::optional<QString> &presetKey, const std::optional<QString> &searchKey) const;

Q_SIGNALS:
    // The page's groups, notice or searching state changed.
    void linksChanged(const QString &pageID);

private:
    struct Refresh;
    using RefreshPtr = std::shared_ptr<Refresh>;
    struct Searched {
        std::optional<QList<WebResult>> results;
        // The failure of this very search through a provider's own web search.
        std::optional<QString> failure;
    };
    using GroupFuture = QFuture<std::optional<Links::Group>>;
    static Searched searchedOf(const QFuture<Searched> &ended);
    // The group of a lookup whose search gave nothing: its own failure as the note, else no group.
    static std::optional<Links::Group> failedSearch(const Searched &searched, const QString &key, const QString &heading);

    void start(const RefreshPtr &run, const Route &route);
    void lookUpNext(const RefreshPtr &run);
    void finish(const RefreshPtr &run);
    void end(const RefreshPtr &run);
    bool stillWanted(const RefreshPtr &run) const;

    GroupFuture lookUp(const LinkEntity &entity, const Route &route, const QString &pageID);
    GroupFuture person(const LinkEntity &entity, const Route &route, const QString &pageID);
    GroupFuture company(const LinkEntity &entity, const Route &route, const QString &pageID);
    GroupFuture press(const LinkEntity &entity, const Route &route, const QString &pageID);
    QFuture<Searched> search(const QString &query, const Route &route, bool news,
                             const std::optional<QStringList> &domains, const QString &pageID);
    QFuture<std::optional<Links::Link>> investorRelations(const QString &name, const Route &route, const QString &pageID);
    QFuture<Links::Link> newsLink(const WebResult &result, const QString &pageID);
    QFuture<QString> resolved(const QString &url, const QString &pageID);
    QFuture<QList<WebResult>> resolvedAll(QList<NativeResearch::Source> sources, const QString &pageID);

    std::optional<Links::Saved> load(const QString &pageID);
    void store(const Links::Saved &saved, const QString &pageID);
    void setNotice(const QString &pageID, const std::optional<QString> &text);
    ResearchGate gateOf(const QString &pageID) const;
    ResearchConsent consent() const;
    Edgar edgar(const QString &pageID) const;

    Peers m_peers;
    ResearchRequests *m_requests;
    std::shared_ptr<Edgar::ListCache> m_companies;
    QHash<QString, Links::Saved> m_saved;
    QSet<QString> m_searching;
    // Pages whose refresh is under way, from the reading of the keys on; requests meanwhile wait.
    QSet<QString> m_running;
    QHash<QString, QList<LinkEntity>> m_waiting;
    QHash<QString, qint64> m_cleared;
    QHash<QString, QString> m_notice;
    qint64 m_lookups = 0;
    bool m_quitting = false;
};
