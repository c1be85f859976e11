#pragma once

#include "Editor/EditorScriptHost.h"
#include "Platform/Clock.h"

#include <QPointer>
#include <QWebEnginePage>

#include <memory>

class EditorController;
class QWebChannel;

// The page object of the editor's web view: evaluates bridge calls, answers navigation questions and
// carries the message channel to the controller.
class EditorPage : public QWebEnginePage, public EditorScriptHost {
    Q_OBJECT
public:
    EditorPage(QWebEngineProfile *profile, EditorController *controller, Clock &clock, QObject *parent = nullptr);
    ~EditorPage() override;

    void evaluate(const QString &script, const QVariantMap &args,
                  std::function<void(const EditorScriptResult &)> done) override;
    void loadPage(const QUrl &url) override;
    void takeFocus() override;

    // The wrapper that runs script with its named arguments, or nothing when a name is no script identifier.
    static std::optional<QString> wrapScript(const QString &script, const QVariantMap &args, const QString &token);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    struct Calls;
    void firstAnswer(quint64 id, const QVariant &reply);
    void poll(quint64 id);
    void finish(quint64 id, const EditorScriptResult &result);
    void failAll(const QString &reason);

    QPointer<EditorController> m_controller;
    Clock &m_clock;
    QWebChannel *m_channel = nullptr;
    // Shared with the script callbacks, which Qt may still run while the page is being destroyed.
    std::shared_ptr<Calls> m_calls;
};
