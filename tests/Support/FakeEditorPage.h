#pragma once

#include "Editor/Core/EditorBridge.h"
#include "Editor/Core/EditorProtocol.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <vector>

// An editor page without a web view: it records every script the model sends, answers at once while
// "ready" (or holds the calls until becomeReady()), and can post the page's messages. Text "typed"
// with type() reaches the model only when the page is flushed, as a real page hands over its text.
// Like a real page it counts the versions of its text: every change posted and every text set moves
// `version`, changes carry it and setContent answers with it.
class FakeEditorPage : public EditorBridge {
public:
    struct Call {
        QString script;
        QVariantMap arguments;
    };
    std::vector<Call> calls;
    bool ready = true;
    int version = 0;

    QFuture<QVariant> call(const QString &script, const QVariantMap &arguments = {}) override
    {
        calls.push_back({script, arguments});
        if (script == QLatin1String(EditorOperations::flush.script) && m_unsent) {
            const QString text = *m_unsent;
            m_unsent.reset();
            postChange(text);
        }
        const bool sets = script == QLatin1String(EditorOperations::setContent.script);
        if (ready)
            return QtFuture::makeReadyFuture(sets ? QVariant(++version) : QVariant());
        auto promise = std::make_shared<QPromise<QVariant>>();
        promise->start();
        m_waiting.push_back({promise, sets});
        return promise->future();
    }
    bool isReady() const override { return ready; }

    void becomeReady()
    {
        ready = true;
        for (const auto &[promise, sets] : m_waiting) {
            promise->addResult(sets ? QVariant(++version) : QVariant());
            promise->finish();
        }
        m_waiting.clear();
    }

    // The page's "change" message with its whole body, at the next version.
    void postChange(const QString &markdown) { reportChange(markdown, ++version); }
    // The page's "state" message, as the real page reports a new format state.
    void postState(const EditorFormatState &state)
    {
        formatState = state;
        Q_EMIT formatStateChanged(state);
    }
    // Typing the page has not reported yet.
    void type(const QString &markdown) { m_unsent = markdown; }

    QStringList scripts() const
    {
        QStringList list;
        for (const Call &c : calls)
            list << c.script;
        return list;
    }
    int count(const QString &script) const { return int(scripts().count(script)); }
    // The arguments of the last call of that script; empty when there was none.
    QVariantMap lastArguments(const QString &script) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->script == script)
                return it->arguments;
        return {};
    }

private:
    std::optional<QString> m_unsent;
    // Calls held until becomeReady(), and whether each sets the text.
    std::vector<std::pair<std::shared_ptr<QPromise<QVariant>>, bool>> m_waiting;
};
