#pragma once

#include "AI/Research/ResearchHosts.h"
#include "AI/Research/ResearchMethod.h"
#include "AI/Research/ResearchReport.h"
#include "AI/Research/ResearchRequests.h"
#include "Platform/Error.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

// Why a provider's own web search gave no report. Its sentence is the one a card shows once `plain` names the
// AI; the detail of `other` is for diagnostics only.
class NativeResearchError : public VeltError {
public:
    enum class Kind { other, rejected, limit, billing, unsupported, searchFailed, offline, noFreeSearch };
    explicit NativeResearchError(Kind kind, QString detail = {});
    Kind kind() const noexcept { return m_kind; }
    QString plain(const QString &name) const;
    bool operator==(const NativeResearchError &other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::other || details() == other.details());
    }

private:
    Kind m_kind;
};

// What a failed research card offers to set it right.
enum class ResearchFix { connectSearch, changeAI };

// One call of a provider's own web-search API with the user's key: the chosen AI's consent, then one request
// (Anthropic's up to four, while its search pauses the turn), read into the answer's text, its cited sources
// in first-seen order and, for Gemini, a footer linking the searches it made. Replies are read on the pool and
// leniently: a key missing or of another type counts as absent.
// Thread: `run` on the main thread; its future is fulfilled on the pool or the main thread. Failure: the future
// fails with the consent failure, the gate's error, a `NativeResearchError`, or a transport failure that is not
// the machine being offline.
struct NativeResearch {
    using Source = ResearchReport::Source;
    struct Answer {
        QString text;
        QList<Source> sources;
        std::optional<QString> footer;
        bool operator==(const Answer &) const = default;
    };

    NativeSearchAPI api = NativeSearchAPI::openRouter;
    QString key;
    QString model;
    ResearchRequests &requests;
    // The chosen preset's base address; only the OpenRouter call uses it, unless the hosts stand in for it.
    QString baseURL;
    ResearchHosts hosts;
    // The selected back end's party, which must have allowed this.
    ConsentParty party;
    ResearchConsent consent;
    ResearchGate gate;

    QFuture<Answer> run(const QString &system, const QString &prompt, bool again) const;

    // The provider's request; none when the model or base address cannot form one.
    std::optional<HTTPRequest> request(const QString &system, const QString &prompt,
                                       const QJsonArray &conversation = {}) const;
    // The reply of one request, read into `into`; Anthropic's search error code is kept in `toolError`.
    static void read(NativeSearchAPI api, const QJsonObject &reply, Answer &into, std::optional<QString> &toolError);
    static NativeResearchError classify(int status, const QString &text);
    static void add(QList<Source> &sources, const QJsonValue &title, const QJsonValue &url);
    // "_Google searches: …_" over the first four searches; none without any.
    static std::optional<QString> geminiFooter(const QJsonValue &queries);

private:
    QFuture<QJsonObject> post(const HTTPRequest &request) const;
};
