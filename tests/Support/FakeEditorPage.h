#pragma once

#include "Editor/Core/EditorBridge.h"
#include "Editor/Core/EditorProtocol.h"
#include "Editor/Core/EditorValues.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// An editor page without a web view: it records every script the model sends, answers at once while
// "ready" (or holds the calls until becomeReady()), and can post the page's messages. Text "typed"
// with type() reaches the model only when the page is flushed, as a real page hands over its text.
// Like a real page it counts the versions of its text: every text typed and every text set moves
// `version`, changes carry it, setContent answers with it, and followText takes the file's text only on
// top of the version it names (else it hands over its text and answers 0). appendMarkdown adds its blocks
// after the text, as a change the page posts at the next flush, except while the page is read-only, which
// drops it without a word, as the real page does.
class FakeEditorPage : public EditorBridge {
public:
    struct Call {
        QString script;
        QVariantMap arguments;
    };
    std::vector<Call> calls;
    bool ready = true;
    // While set, calls take effect at once but their answers wait for answerNext(), so that messages the
    // page posts meanwhile reach the model first, as from a page that answers late.
    bool holdAnswers = false;
    // While set, the change messages the page posts wait for releaseMessages(), so that answers given
    // meanwhile reach the model first, as from a page whose message was overtaken by an answer.
    bool holdMessages = false;
    // Runs as each call reaches the page, before it takes effect: what the user does just then.
    std::function<void(const QString &script)> onCall;
    int version = 0;
    // Set by setReadOnly, or by a test for a page that won't take text.
    bool readOnly = false;

    QFuture<QVariant> call(const QString &script, const QVariantMap &arguments = {}) override
    {
        calls.push_back({script, arguments});
        if (onCall)
            onCall(script);
        if (script == QLatin1String(EditorOperations::flush.script) && m_unsent)
            post();
        auto promise = std::make_shared<QPromise<QVariant>>();
        promise->start();
        if (!ready)
            m_waiting.push_back({promise, script, arguments});
        else if (holdAnswers)
            m_held.push_back({promise, script, execute(script, arguments)});
        else
            finish(*promise, execute(script, arguments));
        return promise->future();
    }
    bool isReady() const override { return ready; }
    // Holds of typing not let go yet, and how often the view was given the keyboard.
    int typingHolds = 0;
    int keyboardTaken = 0;
    void holdTyping() override { ++typingHolds; }
    void releaseTyping() override { --typingHolds; }
    void takeKeyboard() override { ++keyboardTaken; }

    void becomeReady()
    {
        ready = true;
        for (const Waiting &w : std::exchange(m_waiting, {}))
            finish(*w.promise, execute(w.script, w.arguments));
    }
    // Answers the oldest call whose answer is held, and gives its script (empty when none is held).
    QString answerNext()
    {
        if (m_held.empty())
            return {};
        Held held = std::move(m_held.front());
        m_held.pop_front();
        finish(*held.promise, held.answer);
        return held.script;
    }
    // Answers held calls in order up to the first of `script`; whether one was answered.
    bool answerThrough(const QString &script)
    {
        while (!m_held.empty())
            if (answerNext() == script)
                return true;
        return false;
    }

    // Posts the change messages held back, in order.
    void releaseMessages()
    {
        for (const auto &[markdown, at] : std::exchange(m_heldMessages, {}))
            reportChange(markdown, at);
    }

    // The page's "change" message with its whole body, at the next version.
    void postChange(const QString &markdown)
    {
        type(markdown);
        post();
    }
    // The page's "state" message, as the real page reports a new format state.
    void postState(const EditorFormatState &state)
    {
        formatState = state;
        Q_EMIT formatStateChanged(state);
    }
    // Typing the page has not reported yet: the page's whole text afterwards.
    void type(const QString &markdown)
    {
        m_shown = markdown;
        ++version;
        m_unsent = true;
    }
    // The text the page shows.
    const QString &shown() const { return m_shown; }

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
    struct Waiting {
        std::shared_ptr<QPromise<QVariant>> promise;
        QString script;
        QVariantMap arguments;
    };
    struct Held {
        std::shared_ptr<QPromise<QVariant>> promise;
        QString script;
        QVariant answer;
    };

    // What the page does with a call, and its answer.
    QVariant execute(const QString &script, const QVariantMap &arguments)
    {
        const QString md = arguments.value(QStringLiteral("md")).toString();
        if (script == QLatin1String(EditorOperations::setContent.script)) {
            if (m_unsent)
                post();
            m_shown = md;
            return ++version;
        }
        if (script == QLatin1String(EditorOperations::setReadOnly.script)) {
            readOnly = arguments.value(QStringLiteral("flag")).toBool();
            return {};
        }
        if (script == QLatin1String(EditorOperations::appendMarkdown.script)) {
            QString blocks = md;
            while (blocks.startsWith(u'\n'))
                blocks.remove(0, 1);
            if (readOnly || blocks.trimmed().isEmpty())
                return false;
            QString text = m_shown;
            while (text.endsWith(u'\n'))
                text.chop(1);
            type(text.isEmpty() ? blocks : text + QStringLiteral("\n\n") + blocks);
            return true;
        }
        if (script == QLatin1String(EditorOperations::followText.script)) {
            if (EditorValues::integer(arguments.value(QStringLiteral("over"))) != version) {
                post();
                return 0;
            }
            if (md != m_shown) {
                m_shown = md;
                ++version;
            }
            return version;
        }
        return {};
    }
    void post()
    {
        m_unsent = false;
        if (holdMessages)
            m_heldMessages.emplace_back(m_shown, version);
        else
            reportChange(m_shown, version);
    }
    static void finish(QPromise<QVariant> &promise, const QVariant &answer)
    {
        promise.addResult(answer);
        promise.finish();
    }

    QString m_shown;
    bool m_unsent = false;
    std::vector<Waiting> m_waiting;
    std::deque<Held> m_held;
    std::vector<std::pair<QString, int>> m_heldMessages;
};
