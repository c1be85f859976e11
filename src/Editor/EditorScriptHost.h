#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

// The outcome of one script evaluated in the editor page.
struct EditorScriptResult {
    QVariant value;               // invalid when the script returned nothing
    std::optional<QString> error; // set when the script threw or the page could not answer
};

// Where the controller's scripts run. The web view's page is the real one; tests drive the controller
// through a fake that records the scripts and answers them.
class EditorScriptHost {
public:
    virtual ~EditorScriptHost() = default;

    // Evaluates "return <script>" with every key of args bound as a variable of that name. When the script
    // gives a promise, its settled value is the result. done runs exactly once, on the main thread.
    virtual void evaluate(const QString &script, const QVariantMap &args,
                          std::function<void(const EditorScriptResult &)> done) = 0;
    // Loads (or reloads) the editor page.
    virtual void loadPage(const QUrl &url) = 0;
    // Gives the keyboard focus to the view that shows the page, when it is in a window.
    virtual void takeFocus() = 0;
};
