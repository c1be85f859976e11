/*
 * Writes timed log lines and saved prompts into one folder, opening the file anew for each write
 * so that none stays open between events. `log` tests the switch before it calls `append`, while
 * `savePrompt` tests it itself; both take `m_lock` before touching the folder.
 */
#include "AI/Backends/ClaudeTiming.h"

#include "Platform/Clock.h"
#include "Platform/KeyFormats.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

ClaudeTiming::ClaudeTiming(bool enabled, QString folder, Clock &clock)
    : m_enabled(enabled), m_folder(std::move(folder)), m_clock(clock)
{
}

bool ClaudeTiming::switchedOnBy(const QByteArray &value) { return value == "1"; }

QString ClaudeTiming::defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG base directory rules have a relative path ignored, so it falls back to the home
    // folder as an empty value does.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/Velt"));
}

ClaudeTiming &ClaudeTiming::process()
{
    static ClaudeTiming timing(switchedOnBy(qgetenv("VELT_CLAUDE_TIMING")), defaultFolder(), Clock::system());
    return timing;
}

QString ClaudeTiming::logPath() const { return m_folder + QStringLiteral("/claude-timing.log"); }

void ClaudeTiming::append(const QString &message)
{
    const QByteArray line = (m_clock.now().toUTC().time().toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' +
                             KeyFormats::redactKeys(message) + u'\n')
                                .toUtf8();
    QMutexLocker locker(&m_lock);
    QDir().mkpath(m_folder);
    QFile file(logPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

void ClaudeTiming::savePrompt(const QString &fileName, const QString &prompt)
{
    if (!m_enabled)
        return;
    QMutexLocker locker(&m_lock);
    QDir().mkpath(m_folder);
    // `QSaveFile` writes to a temporary file, so an older copy stays whole until `commit` replaces
    // it.
    QSaveFile file(m_folder + u'/' + fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(prompt.toUtf8());
        file.commit();
    }
}
