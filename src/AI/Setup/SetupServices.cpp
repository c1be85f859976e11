#include "AI/Setup/SetupServices.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Service/AIDetector.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/ProviderProbe.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/FileDownloader.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>

namespace {
QString toolName(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return QStringLiteral("claude");
    case AIProviderKind::codex:
        return QStringLiteral("codex");
    case AIProviderKind::gemini:
        return QStringLiteral("gemini");
    default:
        return {};
    }
}
} // namespace

SetupServices SetupServices::real(ClaudeService &claude, Prefs &prefs, KeychainStore aiKeys, HTTPTransport &http,
                                  std::function<void(const QUrl &)> open)
{
    SetupServices s;
    s.http = &http;
    s.streamLines = OllamaUpgrade::linesOver(http);
    auto downloader = std::make_shared<FileDownloader>();
    s.download = [downloader](const QUrl &from, const QString &to, FileDownloader::Progress progress) {
        return downloader->download(from, to, std::move(progress));
    };
    ProviderProbe *probe = &claude.probe();
    s.check = [probe](AIProviderKind kind) {
        return probe->check(kind).then([](const ProbeResult &result) { return result.status; });
    };
    s.locate = [&prefs](AIProviderKind kind) -> std::optional<QString> {
        const QString own = AIConfig(prefs).cliPath(kind);
        if (!own.isEmpty())
            return QFileInfo(own).isExecutable() ? std::optional(own) : std::nullopt;
        const QString name = toolName(kind);
        const QString found = name.isEmpty() ? QString() : QStandardPaths::findExecutable(name);
        return found.isEmpty() ? std::nullopt : std::optional(found);
    };
    s.suggestions = [probe, &prefs, aiKeys] {
        auto detector = std::make_shared<AIDetector>(*probe, prefs, aiKeys);
        return detector->suggestions(YourAIs(prefs, aiKeys)).then([detector](const QList<AIConnection> &found) {
            return found;
        });
    };
    s.memoryBytes = &OllamaUpgrade::physicalMemory;
    s.freeDiskBytes = [] {
        const QStorageInfo volume(QDir::homePath());
        return volume.isValid() ? qMax<qint64>(0, volume.bytesAvailable()) : qint64(0);
    };
    s.open = std::move(open);
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        s.pasteboard = std::make_shared<SystemPasteboard>();
    s.home = QDir::homePath();
    s.arch = QSysInfo::currentCpuArchitecture();
    return s;
}

SystemPasteboard::SystemPasteboard(QObject *parent) : QObject(parent)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) {
            ++m_count;
            m_lastHash = qHash(QGuiApplication::clipboard()->text());
        }
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            looked();
    });
    m_lastHash = qHash(clipboard->text());
}

void SystemPasteboard::looked()
{
    const size_t hash = qHash(QGuiApplication::clipboard()->text());
    if (hash != m_lastHash) {
        m_lastHash = hash;
        ++m_count;
    }
}

std::optional<QString> SystemPasteboard::string() const
{
    const QString text = QGuiApplication::clipboard()->text();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

void SystemPasteboard::clear() { QGuiApplication::clipboard()->clear(); }
