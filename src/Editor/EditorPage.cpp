#include "Editor/EditorPage.h"

#include "Editor/EditorController.h"
#include "Editor/EditorMessageHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <map>

using namespace std::chrono_literals;

// Qt evaluates a script and hands back its value, but it neither binds named arguments nor waits for a
// promise. So each call runs in a wrapper function whose parameters are the argument names, bound to the
// values given as one JSON array (no page text is ever spliced into script source). A plain value comes
// back at once. A promise is left to settle in the page, which files the outcome under the call's token in
// window.__veltCalls; the controller then polls for it, quickly at first and then every 200 ms.
// Polling was chosen over posting the outcome back through the web channel because it depends on nothing
// the page sets up: a page whose own channel code is slow or broken still answers its bridge calls.
// Every document gets its own mark, so a call whose page was replaced while it waited fails instead of
// waiting for ever; the end of the content process fails all calls in flight.
struct EditorPage::Calls {
    struct Pending {
        QString token;
        QString document;
        std::chrono::milliseconds nextPoll = 5ms;
        ScheduledCall poll;
        std::function<void(const EditorScriptResult &)> done;
    };
    quint64 nextID = 0;
    std::map<quint64, Pending> pending;
};

namespace {

const char kWrapper[] = R"JS((function () {
  var doc = window.__veltDoc || (window.__veltDoc = String(Date.now()) + ":" + String(Math.random()));
  var token = %1;
  var result;
  try {
    result = (function (%2) { return (%3); }).apply(null, %4);
  } catch (e) {
    return { veltCall: "error", message: String(e && e.message !== undefined ? e.message : e), doc: doc };
  }
  if (result && typeof result.then === "function") {
    var store = function (entry) { (window.__veltCalls || (window.__veltCalls = {}))[token] = entry; };
    result.then(function (v) { store({ ok: true, value: v === undefined ? null : v }); },
                function (e) { store({ ok: false, message: String(e && e.message !== undefined ? e.message : e) }); });
    return { veltCall: "pending", doc: doc };
  }
  return { veltCall: "done", value: result === undefined ? null : result, doc: doc };
})())JS";

const char kPoll[] = R"JS((function (t) {
  var calls = window.__veltCalls, entry = null;
  if (calls && Object.prototype.hasOwnProperty.call(calls, t)) { entry = calls[t]; delete calls[t]; }
  return { doc: window.__veltDoc || "", entry: entry };
})(%1))JS";

QString jsonString(const QString &s)
{
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QVariant plain(const QVariant &v)
{
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr)
        return {};
    return v;
}

} // namespace

EditorPage::EditorPage(QWebEngineProfile *profile, EditorController *controller, Clock &clock, QObject *parent)
    : QWebEnginePage(profile, parent), m_controller(controller), m_clock(clock), m_calls(std::make_shared<Calls>())
{
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("velt"), new EditorMessageHandler(controller, m_channel));
    setWebChannel(m_channel, QWebEngineScript::MainWorld);
    setBackgroundColor(Qt::transparent);

    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus, int) {
                failAll(QStringLiteral("the editor's web content process ended"));
                if (m_controller)
                    m_controller->contentProcessEnded();
            });
}

EditorPage::~EditorPage()
{
    // Callbacks that Qt runs during destruction find the shared state gone and do nothing.
    m_calls.reset();
}

std::optional<QString> EditorPage::wrapScript(const QString &script, const QVariantMap &args, const QString &token)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    QStringList names;
    QVariantList values;
    for (auto it = args.cbegin(); it != args.cend(); ++it) {
        if (!identifier.match(it.key()).hasMatch())
            return std::nullopt;
        names << it.key();
        values << it.value();
    }
    QString body = script.trimmed();
    while (body.endsWith(QLatin1Char(';')))
        body.chop(1);
    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(values)).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(kWrapper).arg(jsonString(token), names.join(QStringLiteral(", ")), body, json);
}

void EditorPage::evaluate(const QString &script, const QVariantMap &args,
                          std::function<void(const EditorScriptResult &)> done)
{
    const quint64 id = ++m_calls->nextID;
    const QString token = QStringLiteral("c%1").arg(id);
    const auto wrapped = wrapScript(script, args, token);
    if (!wrapped) {
        done({{}, QStringLiteral("an argument name is not a script identifier")});
        return;
    }
    Calls::Pending entry;
    entry.token = token;
    entry.done = std::move(done);
    m_calls->pending.emplace(id, std::move(entry));

    std::weak_ptr<Calls> calls = m_calls;
    runJavaScript(*wrapped, QWebEngineScript::MainWorld, [this, calls, id](const QVariant &reply) {
        if (calls.lock())
            firstAnswer(id, reply);
    });
}

void EditorPage::firstAnswer(quint64 id, const QVariant &reply)
{
    auto it = m_calls->pending.find(id);
    if (it == m_calls->pending.end())
        return;
    const QVariantMap map = reply.toMap();
    const QString state = map.value(QStringLiteral("veltCall")).toString();
    if (state == QLatin1String("done")) {
        finish(id, {plain(map.value(QStringLiteral("value"))), std::nullopt});
    } else if (state == QLatin1String("error")) {
        finish(id, {{}, map.value(QStringLiteral("message")).toString()});
    } else if (state == QLatin1String("pending")) {
        it->second.document = map.value(QStringLiteral("doc")).toString();
        poll(id);
    } else {
        finish(id, {{}, QStringLiteral("the editor page gave no answer")});
    }
}

void EditorPage::poll(quint64 id)
{
    auto it = m_calls->pending.find(id);
    if (it == m_calls->pending.end())
        return;
    Calls::Pending &entry = it->second;
    const auto delay = entry.nextPoll;
    entry.nextPoll = std::min<std::chrono::milliseconds>(entry.nextPoll * 2, 200ms);
    std::weak_ptr<Calls> calls = m_calls;
    entry.poll = m_clock.schedule(delay, this, [this, calls, id] {
        if (!calls.lock())
            return;
        auto found = m_calls->pending.find(id);
        if (found == m_calls->pending.end())
            return;
        runJavaScript(QString::fromLatin1(kPoll).arg(jsonString(found->second.token)), QWebEngineScript::MainWorld,
                      [this, calls, id](const QVariant &reply) {
                          if (!calls.lock())
                              return;
                          auto at = m_calls->pending.find(id);
                          if (at == m_calls->pending.end())
                              return;
                          const QVariantMap map = reply.toMap();
                          if (map.value(QStringLiteral("doc")).toString() != at->second.document) {
                              finish(id, {{}, QStringLiteral("the editor page was replaced before the call finished")});
                              return;
                          }
                          const QVariant entryValue = map.value(QStringLiteral("entry"));
                          if (!plain(entryValue).isValid()) {
                              poll(id);
                              return;
                          }
                          const QVariantMap outcome = entryValue.toMap();
                          if (outcome.value(QStringLiteral("ok")).toBool())
                              finish(id, {plain(outcome.value(QStringLiteral("value"))), std::nullopt});
                          else
                              finish(id, {{}, outcome.value(QStringLiteral("message")).toString()});
                      });
    });
}

void EditorPage::finish(quint64 id, const EditorScriptResult &result)
{
    auto it = m_calls->pending.find(id);
    if (it == m_calls->pending.end())
        return;
    auto done = std::move(it->second.done);
    m_calls->pending.erase(it);
    if (done)
        done(result);
}

void EditorPage::failAll(const QString &reason)
{
    std::vector<quint64> ids;
    for (const auto &[id, entry] : m_calls->pending)
        ids.push_back(id);
    for (quint64 id : ids)
        finish(id, {{}, reason});
}

void EditorPage::loadPage(const QUrl &url)
{
    load(url);
}

void EditorPage::takeFocus()
{
    if (QWebEngineView *view = QWebEngineView::forPage(this))
        view->setFocus(Qt::OtherFocusReason);
}

bool EditorPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (m_controller)
        return m_controller->decideNavigation(url, type == NavigationTypeLinkClicked, isMainFrame);
    return false;
}
