#include "Platform/DesktopColorScheme.h"
#include "Support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QtTest>


namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The desktop portal's settings interface as far as the colour preference goes, on the test's private bus.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant value;
    QVariant animations; // "org.gnome.desktop.interface" "enable-animations"; none answers "not found"
    bool fail = false;
    // While set, Read keeps its caller waiting until answerHeldRead().
    bool holdReads = false;
    std::optional<QDBusMessage> heldRead;

    explicit FakePortal(QDBusConnection bus) : m_bus(bus) {}

    void announce(const QString &group, const QString &key, const QVariant &newValue)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, "org.freedesktop.portal.Settings", "SettingChanged");
        signal << group << key << QVariant::fromValue(QDBusVariant(newValue));
        m_bus.send(signal);
    }

    void answerHeldRead(const QVariant &staleValue)
    {
        m_bus.send(heldRead->createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(staleValue))))));
        heldRead.reset();
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (holdReads) {
            setDelayedReply(true);
            heldRead = message();
            return {};
        }
        if (!fail && group == "org.gnome.desktop.interface" && key == "enable-animations" && animations.isValid())
            return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
        if (fail || group != "org.freedesktop.appearance" || key != "color-scheme") {
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        // The portal's Read answers with the value inside one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

private:
    QDBusConnection m_bus;
};
} // namespace

// Runs on a session bus of its own (main starts the test again inside dbus-run-session).
class TestDesktopColorScheme : public QObject {
    Q_OBJECT
    std::unique_ptr<FakePortal> m_portal;
    QDBusConnection m_portalBus{QString()};
    QStringList m_keysSeen;

public Q_SLOTS:
    // The test's own ear on the portal: what it hears came after every earlier message from the portal.
    void noteSetting(const QString &, const QString &key, const QDBusVariant &) { m_keysSeen << key; }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS"))
            QSKIP("dbus-run-session is missing: no private session bus");
        m_portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
        QVERIFY(m_portalBus.isConnected());
    }

    void init()
    {
        m_portal = std::make_unique<FakePortal>(m_portalBus);
        m_keysSeen.clear();
        QVERIFY(m_portalBus.registerObject(kPath, m_portal.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(m_portalBus.registerService(kService));
    }

    void cleanup()
    {
        m_portalBus.unregisterService(kService);
        m_portalBus.unregisterObject(kPath);
        m_portal.reset();
    }

    // First in the file: as at the application's start, nothing in this process has used a D-Bus variant yet.
    void theChangeSignalIsFollowedForTheColourSchemeAlone()
    {
        m_portal->value = uint(2);
        DesktopColorScheme scheme(QDBusConnection::sessionBus());
        QTRY_VERIFY(scheme.hasAnswered());
        QSignalSpy spy(&scheme, &DesktopColorScheme::preferenceChanged);
        m_portal->announce("org.freedesktop.appearance", "accent-color", uint(1));
        m_portal->announce("org.freedesktop.appearance", "color-scheme", uint(1));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(scheme.prefersDark(), std::optional<bool>(true));
        // The same value again is no change.
        m_portal->announce("org.freedesktop.appearance", "color-scheme", uint(1));
        m_portal->announce("org.freedesktop.appearance", "color-scheme", uint(0));
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(scheme.prefersDark(), std::optional<bool>());
    }

    void theFirstReadingGivesThePreference_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("prefers dark") << QVariant(uint(1)) << false << std::optional<bool>(true);
        QTest::newRow("prefers light") << QVariant(uint(2)) << false << std::optional<bool>(false);
        QTest::newRow("no preference") << QVariant(uint(0)) << false << std::optional<bool>();
        QTest::newRow("a value from a later version") << QVariant(uint(7)) << false << std::optional<bool>();
        QTest::newRow("a string instead of a number") << QVariant("dark") << false << std::optional<bool>();
        QTest::newRow("an error reply") << QVariant(uint(1)) << true << std::optional<bool>();
    }
    void theFirstReadingGivesThePreference()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, fail);
        QFETCH(std::optional<bool>, expected);
        m_portal->value = value;
        m_portal->fail = fail;
        DesktopColorScheme scheme(QDBusConnection::sessionBus());
        QSignalSpy spy(&scheme, &DesktopColorScheme::preferenceChanged);
        QVERIFY(!scheme.hasAnswered());
        QTRY_VERIFY(scheme.hasAnswered());
        QCOMPARE(scheme.prefersDark(), expected);
        QCOMPARE(spy.count(), 1);
    }

    void aMissingPortalLeavesThePreferenceUnknown()
    {
        m_portalBus.unregisterService(kService);
        DesktopColorScheme scheme(QDBusConnection::sessionBus());
        QTRY_VERIFY(scheme.hasAnswered());
        QCOMPARE(scheme.prefersDark(), std::optional<bool>());
    }

    // The desktop's wish for no animations, read and followed the same way; anything but true or false, or no
    // such setting, leaves it unknown.
    void theDesktopsAnimationSettingIsReadAndFollowed_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("animations off") << QVariant(false) << std::optional<bool>(false);
        QTest::newRow("animations on") << QVariant(true) << std::optional<bool>(true);
        QTest::newRow("a number instead") << QVariant(uint(0)) << std::optional<bool>();
        QTest::newRow("no such setting") << QVariant() << std::optional<bool>();
    }
    void theDesktopsAnimationSettingIsReadAndFollowed()
    {
        QFETCH(QVariant, value);
        QFETCH(std::optional<bool>, expected);
        m_portal->animations = value;
        DesktopMotion motion(QDBusConnection::sessionBus());
        QTRY_VERIFY(motion.hasAnswered());
        QCOMPARE(motion.animationsEnabled(), expected);
        QSignalSpy spy(&motion, &DesktopMotion::preferenceChanged);
        m_portal->announce("org.gnome.desktop.interface", "enable-animations", false);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(motion.animationsEnabled(), std::optional<bool>(false));
    }

    void aChangeAnnouncedWhileTheFirstReadIsUnansweredWins_data()
    {
        QTest::addColumn<bool>("replyFails");
        QTest::newRow("the late reply holds the old value") << false;
        QTest::newRow("the late reply is an error") << true;
    }
    void aChangeAnnouncedWhileTheFirstReadIsUnansweredWins()
    {
        QFETCH(bool, replyFails);
        const auto listen = [this](bool on) {
            auto bus = QDBusConnection::sessionBus();
            const char *slot = SLOT(noteSetting(QString, QString, QDBusVariant));
            return on ? bus.connect(kService, kPath, "org.freedesktop.portal.Settings", "SettingChanged", this, slot)
                      : bus.disconnect(kService, kPath, "org.freedesktop.portal.Settings", "SettingChanged", this, slot);
        };
        QVERIFY(listen(true));
        const auto stopListening = qScopeGuard([&] { listen(false); });
        m_portal->holdReads = true;
        DesktopColorScheme scheme(QDBusConnection::sessionBus());
        QTRY_VERIFY(m_portal->heldRead);
        m_portal->announce("org.freedesktop.appearance", "color-scheme", uint(1));
        QTRY_COMPARE(scheme.prefersDark(), std::optional<bool>(true));
        if (replyFails)
            m_portalBus.send(m_portal->heldRead->createErrorReply("org.freedesktop.portal.Error.NotFound", "gone"));
        else
            m_portal->answerHeldRead(uint(2));
        m_portal->announce("org.freedesktop.appearance", "accent-color", uint(0));
        QTRY_VERIFY(m_keysSeen.contains("accent-color"));
        QCOMPARE(scheme.prefersDark(), std::optional<bool>(true));
    }
};

int main(int argc, char **argv)
{
    restartOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    TestDesktopColorScheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopcolorscheme.moc"
