/*
 * Keeps settings in a map guarded by a mutex and mirrors that map to a JSON file. The constructor
 * loads the file once; from then on reads are answered from memory. A change updates the map,
 * queues a write and emits `changed` after the lock is released. The queued job copies the map
 * under the lock and does the disk work without it, so readers do not wait for the disk.
 */
#include "Platform/Prefs.h"

#include "Platform/PlatformLog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

Prefs &Prefs::defaults()
{
    static Prefs *store = new Prefs(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                    QStringLiteral("/Velt/settings.json"));
    return *store;
}

Prefs::Prefs(QString filePath, QObject *parent) : QObject(parent), m_path(std::move(filePath))
{
    // With one thread the pool is a queue: two saves never overlap, and the newest copy is written
    // last.
    m_writer.setMaxThreadCount(1);
    m_writer.setObjectName(QStringLiteral("settings writer"));
    load();
}

Prefs::~Prefs() { flush(); }

// Call it without m_mutex held: the queued job needs that mutex to finish, so the wait would never
// end.
void Prefs::flush() const { m_writer.waitForDone(); }

void Prefs::scheduleSave()
{
    // A queued job that has not copied the map yet will pick up this change too, so three quick
    // changes can cost one write.
    if (m_writeQueued)
        return;
    m_writeQueued = true;
    m_writer.start([this] { writeLatest(); });
}

void Prefs::writeLatest()
{
    QVariantMap values;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared under the same lock as the copy. If it were cleared after the save, a change
        // made during the save would queue no write and miss the file.
        m_writeQueued = false;
        values = m_values;
    }
    if (!save(values))
        qCWarning(lcPlatform).noquote() << "settings not saved:" << lastErrorNow();
}

void Prefs::load()
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // An empty file or a top-level array also lands in the else branch, since only an object can
    // hold keys.
    if (doc.isObject()) {
        m_values = doc.object().toVariantMap();
    } else {
        // A damaged settings file must not be overwritten by the first change: keep it aside.
        f.close();
        const QString aside = m_path + QStringLiteral(".damaged");
        // QFile::copy refuses to overwrite, so an earlier kept file has to go first.
        QFile::remove(aside);
        if (!QFile::copy(m_path, aside))
            qCWarning(lcPlatform).noquote() << "damaged settings not kept aside:" << aside;
        m_lastError = QStringLiteral("Velt could not read its settings file and started with default settings. "
                                     "The old file was kept as “%1”.")
                          .arg(QFileInfo(aside).fileName());
    }
}

bool Prefs::save(const QVariantMap &values)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    QString error;
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.errorString();
    } else {
        f.write(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Indented));
        // A failed write also makes commit() fail and leaves the old file in place, so this one
        // check covers both.
        if (!f.commit())
            error = f.errorString();
    }
    QMutexLocker lock(&m_mutex);
    m_lastError = error.isEmpty() ? QString() : QStringLiteral("Velt could not save its settings: %1").arg(error);
    return error.isEmpty();
}

QVariant Prefs::object(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

std::optional<QString> Prefs::string(const QString &key) const
{
    const QVariant v = object(key);
    // The type is checked first because toString() would turn a stored false into "false".
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<bool> Prefs::boolean(const QString &key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

namespace {

bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<qint64> Prefs::integer(const QString &key) const
{
    // A stored whole number may come back from the file as a double; a fraction is no integer.
    const QVariant v = object(key);
    if (!isNumeric(v))
        return std::nullopt;
    // Integers skip the double path, which would round large values beyond 2^53.
    if (v.typeId() != QMetaType::Double)
        return v.toLongLong();
    const double d = v.toDouble();
    // The bound stays below 2^63, past which the cast is undefined. 3.0 gives 3, while 3.5 gives
    // nothing.
    if (std::isfinite(d) && std::abs(d) < 9.0e18 && d == std::trunc(d))
        return qint64(d);
    return std::nullopt;
}

std::optional<double> Prefs::number(const QString &key) const
{
    const QVariant v = object(key);
    if (!isNumeric(v))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QStringList> Prefs::stringList(const QString &key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (const QVariant &item : v.toList()) {
        // One item that is not text rejects the whole list: ["a", 1] gives nothing, but an empty
        // list gives an empty list.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

std::optional<QVariantMap> Prefs::map(const QString &key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    return std::nullopt;
}

void Prefs::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // The trip through JSON gives the value the form it has after a reload, so a QStringList
        // is held as a QVariantList.
        const QVariant stored = QJsonValue::fromVariant(value).toVariant();
        if (m_values.value(key) == stored && m_values.value(key).typeId() == stored.typeId())
            return;
        m_values.insert(key, stored);
        scheduleSave();
    }
    // Emitted after the lock is released, because a directly connected slot may read the store and
    // the mutex is not recursive.
    Q_EMIT changed(key);
}

void Prefs::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        scheduleSave();
    }
    Q_EMIT changed(key);
}

QStringList Prefs::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

QString Prefs::lastError() const
{
    flush();
    return lastErrorNow();
}

// Does not flush, so the writer thread can call it; flushing there would wait for itself.
QString Prefs::lastErrorNow() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}
