#pragma once

#include "AI/FollowThrough/RecapPayload.h"
#include "Net/HTTPTransport.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppModel;
class ClaudeService;
class ProactiveEngine;
struct AppServices;

// A page shared as a recap anyone with the link can read: built from the page for the user to see first,
// posted to the recap service on their word, its link copied and its record kept beside the page
// (".recap.json" in its ".assets" folder), and taken down again on request. The service is not live:
// `serverLive` is false and nothing in the application turns it on, so no page applies and `share` returns
// untouched; tests turn it on against a server of their own. Its sheet is "shareRecap".
// Thread: main thread only; the token, the page and the record are read and written off it, and the requests
// wait on the network's thread. Failure: nothing throws; a share or delete that fails ends in `failed` with its
// sentence, a record that cannot be written or deleted is logged in "velt.ai" and let pass, and a record or
// ".assets" folder that cannot be trusted (damaged, huge, a file, a link out of the library) reads as none
// and is neither written nor deleted through.
class RecapSharer : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { sharing, deleting, failed, idle };
        Kind kind = Kind::idle;
        QString pageID;
        QString message;
        bool operator==(const State &) const = default;
        bool is(Kind k, const QString &page) const { return kind == k && pageID == page; }
    };
    struct Preview {
        QString pageID;
        RecapPayload payload;
        bool operator==(const Preview &) const = default;
    };

    // `isStale`: whether the page's clean version was made from another text than it holds now.
    RecapSharer(AppModel &model, AppServices &services, ClaudeService &claude, ProactiveEngine &engine,
                std::function<bool(const QString &pageID)> isStale, QObject *parent = nullptr);

    static bool serverLive();
    // The service's address: the product site's "/api/recaps" unless a test set its own.
    static QUrl endpoint();
    // The secret store's service of the user's account with the product's web service, and the item there
    // that holds its token.
    static QString accountService();
    static QString tokenItem();
    // Tests only: the service is live at `endpoint`, reached through `transport`; null turns it off again.
    void setLiveForTesting(HTTPTransport *transport, const QUrl &endpoint = {});

    const State &state() const { return m_state; }
    const std::optional<Preview> &previewing() const { return m_previewing; }
    // Raises or withdraws the "shareRecap" sheet with it.
    void setPreviewing(const std::optional<Preview> &preview);
    qint64 version() const { return m_version; }

    // The page may be shared now: the service is live, the page is in the library and its notebook may send.
    bool applies(const QString &pageID) const;
    // The page's recap with the link working `days` days; none when the page is gone or unreadable.
    QFuture<std::optional<RecapPayload>> payload(const QString &pageID, int days);
    // Posts the previewed recap as it is; ends once the record is kept and the link copied, or in `failed`.
    QFuture<void> share(const Preview &preview);
    // "Share Recap…": the page's recap for 30 days into `previewing`, which opens the sheet; a page that may not
    // be shared says so on the status line while the service is live.
    void offer(const QString &pageID);
    // "Copy Link": the page's link copied again while it works; false (nothing copied or said) otherwise.
    bool copyLink(const QString &pageID);
    // Asks the service to take the page's recap down and forgets it; nothing without a readable record.
    QFuture<void> deleteLink(const QString &pageID);
    // The page's record while its link works, read from disk each time.
    std::optional<SharedRecap> shared(const QString &pageID) const;
    // Where the page's record is; none when the page is gone or its ".assets" is a file or a link out of the
    // library.
    std::optional<QString> recordFile(const QString &pageID) const;

    // Puts the link where the user pastes from; the UI installs the clipboard's.
    void setCopy(std::function<void(const QString &text)> copy) { m_copy = std::move(copy); }

    static constexpr int requestSeconds = 30;
    // A record is a few hundred bytes: anything far larger is not one, and is not read.
    static constexpr qint64 largestRecord = 64 * 1024;

Q_SIGNALS:
    // `state`, `previewing` or `version` changed.
    void changed();

private:
    void setState(const State &state);
    void bump();
    // The account token, read off the main thread; `then` runs on this object's thread with it.
    void withToken(std::function<void(const std::optional<QString> &token)> then);
    void finishShare(const Preview &preview, const std::optional<HTTPResponse> &reply,
                     std::exception_ptr error, std::function<void()> done);
    // Writes (or, with none, deletes) the page's record off the main thread as an own write of the library;
    // `then` runs here afterwards, whether or not it succeeded.
    void keepRecord(const QString &file, const std::optional<SharedRecap> &record, std::function<void()> then);
    QString host() const;

    AppModel &m_model;
    AppServices &m_services;
    ClaudeService &m_claude;
    ProactiveEngine &m_engine;
    std::function<bool(const QString &)> m_isStale;
    HTTPTransport *m_transport;
    std::function<std::optional<QString>()> m_accountToken;
    std::function<void(const QString &text)> m_copy;
    State m_state;
    std::optional<Preview> m_previewing;
    qint64 m_version = 0;
};
