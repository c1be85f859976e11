#pragma once

#include <QMutex>
#include <QString>

#include <type_traits>
#include <utility>

class Clock;

// The diagnostic log of how long the AI back ends take (start-up, first output, first token, whole turns),
// switched on by starting Velt with VELT_CLAUDE_TIMING=1. It appends one line per event to
// "claude-timing.log" in Velt's state folder, and the Claude Code session saves each prompt beside it. When
// off, a line costs one test: its text is never composed.
// Thread: any; appends take one lock, so lines never interleave. Failure: none; a folder or file that can't
// be written is passed over and the request goes on.
class ClaudeTiming {
public:
    // `folder` is where the log lives; `clock` stamps the lines.
    ClaudeTiming(bool enabled, QString folder, Clock &clock);

    // The process's log: on when VELT_CLAUDE_TIMING was exactly "1" at first use, in $XDG_STATE_HOME/Velt
    // (~/.local/state/Velt by default).
    static ClaudeTiming &process();
    // Whether a value of the variable switches the log on: only the one-character text "1".
    static bool switchedOnBy(const QByteArray &value);
    static QString defaultFolder();

    bool enabled() const { return m_enabled; }
    const QString &folder() const { return m_folder; }
    QString logPath() const;

    // Appends the line that `compose()` returns, composing it only when the log is on. Keys are removed first.
    template <typename Compose>
    void log(Compose &&compose)
    {
        // A lambda that returns a string builder would hand out references to its own finished temporaries.
        static_assert(std::is_same_v<std::invoke_result_t<Compose>, QString>, "compose() must return a QString");
        if (m_enabled)
            append(std::forward<Compose>(compose)());
    }
    // Saves a prompt as `fileName` in the folder, replacing an older copy.
    void savePrompt(const QString &fileName, const QString &prompt);

private:
    void append(const QString &message);

    const bool m_enabled;
    const QString m_folder;
    Clock &m_clock;
    QMutex m_lock;
};
