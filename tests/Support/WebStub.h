#pragma once

// A web server on 127.0.0.1 standing in for the search service and the providers' own web-search APIs (every
// research host can be pointed at it): replies are scripted per path, whatever the query says, and every
// request is recorded as it arrived. The wires build the replies those services give.

#include "Support/GraphStub.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QUrl>

class WebStub {
public:
    using Reply = GraphStub::Reply;
    using Request = StubRequest;
    using Source = QPair<QString, QString>; // title, url

    WebStub()
    {
        m_server.setHandler([this](const Request &request) {
            QMutexLocker locker(&m_mutex);
            if (!m_holding.isEmpty() && pathOf(request.target) == m_holding) {
                m_holding.clear();
                locker.unlock();
                m_held.acquire();
                locker.relock();
            }
            auto found = m_scripts.find(pathOf(request.target));
            if (found == m_scripts.end() || found->isEmpty())
                return Reply{404, {}, QByteArray("no script")};
            return found->size() > 1 ? found->takeFirst() : found->first();
        });
    }

    // A request still held would keep the stub's thread from ending.
    ~WebStub() { m_held.release(); }
    WebStub(const WebStub &) = delete;
    WebStub &operator=(const WebStub &) = delete;

    QUrl base() const { return m_server.base(); }

    // Replies for one path, in order; the last one repeats.
    void script(const QByteArray &path, QList<Reply> replies)
    {
        QMutexLocker locker(&m_mutex);
        m_scripts[path] = std::move(replies);
    }

    // The next request to `path` is recorded at once but answered only after `release`, so a test can change
    // the world while a client waits for its reply.
    void holdNext(const QByteArray &path)
    {
        QMutexLocker locker(&m_mutex);
        m_holding = path;
    }
    void release() { m_held.release(); }

    QList<Request> requests() const { return m_server.requests(); }
    QList<Request> requestsTo(const QByteArray &path) const
    {
        QList<Request> list;
        for (const Request &r : requests())
            if (pathOf(r.target) == path)
                list.append(r);
        return list;
    }
    QByteArray everythingReceived() const { return m_server.everythingReceived(); }

    static QByteArray pathOf(const QByteArray &target)
    {
        const qsizetype query = target.indexOf('?');
        return query < 0 ? target : target.left(query);
    }

    // --- The search service.

    struct Hit {
        QString title;
        QString url;
        QString content; // the short extract
        QString raw;     // the page's text; empty leaves it out
        QString published;
    };
    static Reply tavily(const QList<Hit> &hits)
    {
        QJsonArray results;
        for (const Hit &hit : hits) {
            QJsonObject o{{"title", hit.title}, {"url", hit.url}, {"content", hit.content}, {"score", 0.9}};
            if (!hit.raw.isEmpty())
                o["raw_content"] = hit.raw;
            if (!hit.published.isEmpty())
                o["published_date"] = hit.published;
            results.append(o);
        }
        return Reply::json(QJsonObject{{"query", "q"}, {"answer", QJsonValue()}, {"results", results},
                                       {"response_time", 0.4}});
    }

    // --- The providers' own web search.

    // A messages reply: one text block citing `cited`, then a search result block listing `found`.
    static Reply anthropic(const QString &text, const QList<Source> &cited, const QList<Source> &found = {},
                           bool pauseTurn = false)
    {
        QJsonArray content;
        QJsonArray results;
        for (const Source &s : found)
            results.append(QJsonObject{{"type", "web_search_result"}, {"title", s.first}, {"url", s.second}});
        content.append(QJsonObject{{"type", "server_tool_use"}, {"id", "srvtoolu_1"}, {"name", "web_search"},
                                   {"input", QJsonObject{{"query", "q"}}}});
        content.append(QJsonObject{{"type", "web_search_tool_result"}, {"tool_use_id", "srvtoolu_1"}, {"content", results}});
        QJsonArray citations;
        for (const Source &s : cited)
            citations.append(QJsonObject{{"type", "web_search_result_location"}, {"title", s.first}, {"url", s.second},
                                         {"cited_text", "…"}});
        QJsonObject block{{"type", "text"}, {"text", text}};
        if (!citations.isEmpty())
            block["citations"] = citations;
        if (!text.isEmpty())
            content.append(block);
        return Reply::json(QJsonObject{{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", content},
                                       {"stop_reason", pauseTurn ? "pause_turn" : "end_turn"}});
    }
    // A messages reply whose search failed with `code` and wrote nothing.
    static Reply anthropicSearchError(const QString &code)
    {
        const QJsonArray content{QJsonObject{{"type", "web_search_tool_result"}, {"tool_use_id", "srvtoolu_1"},
                                             {"content", QJsonObject{{"type", "web_search_tool_result_error"},
                                                                     {"error_code", code}}}}};
        return Reply::json(QJsonObject{{"type", "message"}, {"content", content}, {"stop_reason", "end_turn"}});
    }

    // A responses reply (OpenAI's and xAI's): a search call listing `found`, then a message citing `cited`.
    static Reply responses(const QString &text, const QList<Source> &cited, const QList<Source> &found = {},
                           const QStringList &citations = {})
    {
        QJsonArray sources;
        for (const Source &s : found)
            sources.append(QJsonObject{{"type", "url"}, {"title", s.first}, {"url", s.second}});
        QJsonArray annotations;
        for (const Source &s : cited)
            annotations.append(QJsonObject{{"type", "url_citation"}, {"title", s.first}, {"url", s.second},
                                           {"start_index", 0}, {"end_index", 1}});
        const QJsonArray output{
            QJsonObject{{"type", "web_search_call"}, {"id", "ws_1"}, {"status", "completed"},
                        {"action", QJsonObject{{"type", "search"}, {"query", "q"}, {"sources", sources}}}},
            QJsonObject{{"type", "message"}, {"id", "msg_1"}, {"role", "assistant"},
                        {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", text},
                                                           {"annotations", annotations}}}}}};
        QJsonObject reply{{"id", "resp_1"}, {"object", "response"}, {"output", output}};
        if (!citations.isEmpty())
            reply["citations"] = QJsonArray::fromStringList(citations);
        return Reply::json(reply);
    }

    // A generateContent reply grounded on `chunks` after the searches `queries`.
    static Reply gemini(const QStringList &parts, const QList<Source> &chunks, const QStringList &queries = {})
    {
        QJsonArray textParts;
        for (const QString &p : parts)
            textParts.append(QJsonObject{{"text", p}});
        QJsonArray grounding;
        for (const Source &s : chunks)
            grounding.append(QJsonObject{{"web", QJsonObject{{"uri", s.second}, {"title", s.first}}}});
        QJsonObject metadata{{"groundingChunks", grounding}};
        if (!queries.isEmpty())
            metadata["webSearchQueries"] = QJsonArray::fromStringList(queries);
        const QJsonObject candidate{{"content", QJsonObject{{"role", "model"}, {"parts", textParts}}},
                                    {"finishReason", "STOP"}, {"groundingMetadata", metadata}};
        return Reply::json(QJsonObject{{"candidates", QJsonArray{candidate}}, {"modelVersion", "m"}});
    }

    // A chat completions reply whose message carries `cited` as url citations.
    static Reply chatWithTool(const QString &text, const QList<Source> &cited)
    {
        QJsonArray annotations;
        for (const Source &s : cited)
            annotations.append(QJsonObject{{"type", "url_citation"},
                                           {"url_citation", QJsonObject{{"title", s.first}, {"url", s.second}}}});
        const QJsonObject message{{"role", "assistant"}, {"content", text}, {"annotations", annotations}};
        return Reply::json(QJsonObject{{"id", "gen-1"},
                                       {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}});
    }

    // A failed reply with a provider's error text.
    static Reply failure(int status, const QByteArray &body) { return Reply{status, {}, body}; }

private:
    mutable QMutex m_mutex;
    QHash<QByteArray, QList<Reply>> m_scripts;
    QByteArray m_holding;
    QSemaphore m_held;
    // Last, so that its thread ends before the scripts it answers from go.
    GraphStub m_server;
};
