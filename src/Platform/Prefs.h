#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The one store of user settings. Values keep their type across launches (a boolean stays a boolean,
// a list stays a list), so readers can tell "stored as false" from "stored as the string false".
// The whole store is one JSON file, replaced atomically after every change.
//
// Why a writer thread: a click that selects a page changes two or three settings, and each durable
// replacement of the file syncs the disk. Those syncs on the main thread stalled the window.
// Threading contract: reads and changes are safe from any thread and take effect in memory at once.
// The file is written on the store's own single writer thread, which takes the latest values when it
// starts, so changes made meanwhile coalesce into one write and writes never go out of order.
// `flush()`, `lastError()` and the destructor wait for the writes asked for so far.
// Failure: nothing throws; a failed write keeps the values in memory and leaves its sentence in lastError(),
// and a damaged file is kept aside and reads as no settings.
class Prefs : public QObject {
    Q_OBJECT
public:
    // The process-wide store, kept in the user's config folder ("Velt/settings.json").
    static Prefs &defaults();

    // A store backed by the given file; tests use their own.
    explicit Prefs(QString filePath, QObject *parent = nullptr);
    ~Prefs() override;

    QString filePath() const { return m_path; }

    // The stored value, or an invalid QVariant when the key is missing.
    QVariant object(const QString &key) const;
    bool contains(const QString &key) const { return object(key).isValid(); }

    // Typed readers: absent when the key is missing or holds another type.
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QVariantMap> map(const QString &key) const;

    // Supported value types: bool, integers, double, QString, QStringList, QVariantList, QVariantMap
    // (nested of the same). An invalid QVariant removes the key.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    QStringList keys() const;

    // The sentence of the last failed write, empty after a successful one; waits for pending writes.
    QString lastError() const;

    // Waits until every change made so far is in the file (or its write has failed).
    void flush() const;

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    // Called with m_mutex held.
    void scheduleSave();
    void writeLatest();
    QString lastErrorNow() const;
    bool save(const QVariantMap &values);

    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QString m_lastError;
    bool m_writeQueued = false;
    mutable QThreadPool m_writer;
};
