#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The one store of user settings. Values keep their type across launches (a boolean stays a boolean,
// a list stays a list), so readers can tell "stored as false" from "stored as the string false".
// The whole store is one JSON file, replaced atomically on every change.
class Prefs : public QObject {
    Q_OBJECT
public:
    // The process-wide store, kept in the user's config folder ("Velt/settings.json").
    static Prefs &defaults();

    // A store backed by the given file; tests use their own.
    explicit Prefs(QString filePath, QObject *parent = nullptr);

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

    // The sentence of the last failed write, empty after a successful one.
    QString lastError() const;

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    bool save(const QVariantMap &values);

    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QString m_lastError;
};
