#pragma once

// Every message logged, from any thread, while one of these lives; each is still handed to the handler that
// was in place before, so the test's own output stays as it was.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class KeptLogLines {
public:
    KeptLogLines() { s_previous = qInstallMessageHandler(&keep); }
    ~KeptLogLines()
    {
        qInstallMessageHandler(s_previous);
        QMutexLocker locker(&s_lock);
        s_lines.clear();
    }
    KeptLogLines(const KeptLogLines &) = delete;
    KeptLogLines &operator=(const KeptLogLines &) = delete;

    QString all() const
    {
        QMutexLocker locker(&s_lock);
        return s_lines.join(u'\n');
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker locker(&s_lock);
            s_lines.append(message);
        }
        s_previous(type, context, message);
    }
    static inline QMutex s_lock;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
