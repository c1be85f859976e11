// The AI pane as the user meets it: from the keyboard alone they open Advanced, pick the back end, save a key
// and move the pause, and each change is in the settings file at once; the key row is honest about what the
// keyring did; model fields commit only what the user confirmed; the pane follows the AI service.
#include "AI/Settings/AISettingsFixture.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Settings/AISettingsTexts.h"
#include "AI/Setup/AISetupState.h"
#include "UI/AI/AISettingsWidgets.h"
#include "Platform/DesktopKeyring.h"
#include "Support/PrivateKeyring.h"
#include "UI/Settings/AIPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using namespace AISettingsTexts;

// The pane in a window of its own, shown and holding the keyboard.
struct Pane : AISettingsFixture {
    // Destroyed before the base fixture's members, and the pane with it as its child, so the pane
    // never outlives the settings object it refers to.
    QWidget window;
    AIPane *pane = nullptr;

    // The stored callback writes preferences first and make() runs after it, both before the pane
    // is built, so the pane opens on those values. Without a callback, the fixture is used as its
    // own constructor left it. A keyring passed in goes straight to the fixture.
    explicit Pane(const std::function<void(Prefs &)> &stored = {}, std::optional<KeychainStore> keyring = {})
        : AISettingsFixture(std::move(keyring))
    {
        if (stored) {
            stored(prefs);
            make();
        }
        auto *layout = new QVBoxLayout(&window);
        pane = new AIPane(*settings, {}, &window);
        layout->addWidget(pane);
        window.resize(600, 1400);
        window.show();
        window.activateWindow();
        // The keyboard tests rest on this: QApplication::focusWidget() is null while no window of
        // the application is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Returns the first match among the pane's descendants, or nullptr. Hidden widgets are found
    // too, which is what lets tests assert that a row is not visible. The fallback to a button's
    // text is compiled only when T derives from QAbstractButton, so a plain named<QWidget>() finds
    // a button by its accessible name alone.
    template <class T = QWidget>
    T *named(const QString &name) const
    {
        for (T *widget : pane->findChildren<T *>()) {
            if (widget->accessibleName() == name)
                return widget;
            if constexpr (std::is_base_of_v<QAbstractButton, T>)
                if (widget->accessibleName().isEmpty() && widget->text() == name)
                    return widget;
        }
        return nullptr;
    }

    // Presses Tab until the control of that name has the keyboard; false when it is never reached.
    static bool tabTo(const QString &name)
    {
        // Focus is checked before each press, so a control that already has the keyboard needs
        // none. The limit ends the walk when Tab cycles without meeting the name: a control counts
        // as reached after at most 39 presses, because nothing is checked after the fortieth.
        for (int press = 0; press < 40; ++press) {
            QWidget *focus = QApplication::focusWidget();
            if (focus && focusName(focus) == name)
                return true;
            // With no focus widget yet, the key goes to the active window, which starts the tab
            // chain.
            QTest::keyClick(focus ? focus : QApplication::activeWindow(), Qt::Key_Tab);
        }
        return false;
    }
    static QString focusName(QWidget *focus)
    {
        // Uses the same rule as named(), accessible name first and then button text, so one string
        // serves both for tabbing to a control and for looking it up.
        auto *button = qobject_cast<QAbstractButton *>(focus);
        if (button && button->accessibleName().isEmpty())
            return button->text();
        return focus->accessibleName();
    }
};

} // namespace

// Qt Test runs each private slot as a test of its own. Those that need the pane build a fresh one,
// so preferences and keys do not carry over from one to the next.
class TestAIPane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theKeyboardAlonePicksTheEndpointSavesAKeyAndMovesThePause()
    {
        Pane p;
        // Starts from Ollama so that a single Down later lands on the OpenAI-compatible entry.
        p.claude->setProvider(AIProviderKind::ollama);
        auto *advanced = p.pane->findChild<QToolButton *>();
        QCOMPARE(advanced->text(), AISettingsTexts::advanced);
        QVERIFY(!p.named<QComboBox>(provider)->isVisible());

        QVERIFY(Pane::tabTo(AISettingsTexts::advanced));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(p.named<QComboBox>(provider)->isVisible());
        // The file is read straight after the key press, with no waiting, so a delayed write would
        // fail here.
        QCOMPARE(p.settingsFile().contains("\"aiSettings.advanced\": true"), true);

        QVERIFY(Pane::tabTo(provider));
        QCOMPARE(p.named<QComboBox>(provider)->currentText(), QStringLiteral("Ollama (on this device)"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(p.named<QComboBox>(provider)->currentText(), QStringLiteral("OpenAI-compatible endpoint"));
        QVERIFY(p.settingsFile().contains("\"ai.provider\": \"openAICompatible\""));
        QCOMPARE(p.claude->provider(), AIProviderKind::openAICompatible);

        QVERIFY(Pane::tabTo(apiKey));
        auto *key = p.named<QLineEdit>(apiKey);
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QCOMPARE(key->placeholderText(), pasteKey);
        auto *save = p.named<QPushButton>(saveKey);
        // Blank text does not count as a key. The three spaces stay in the field, so the key typed
        // next follows them, yet the stored value checked below has none: saving trims.
        QTest::keyClicks(key, QStringLiteral("   "));
        QVERIFY(!save->isEnabled());
        QTest::keyClicks(key, QStringLiteral("sk-typed-0123456789abcdef"));
        QVERIFY(save->isEnabled());
        QTest::keyClick(key, Qt::Key_Return);
        // Once saved, the key is no longer shown in the field, and only the placeholder tells that
        // one is stored.
        QCOMPARE(key->text(), QString());
        QCOMPARE(key->placeholderText(), keySaved);
        QVERIFY(p.named<QPushButton>(removeKey)->isVisible());
        QVERIFY(!save->isEnabled());
        QCOMPARE(p.aiKeys.read("openai-compatible:custom"), QByteArray("sk-typed-0123456789abcdef"));

        QVERIFY(Pane::tabTo(pauseBeforePass));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY(p.settingsFile().contains("\"typingPause\": 6"));
        QCOMPARE(p.pane->findChild<QSlider *>()->value(), 6);
        // Looks for the tail of the key rather than all of it, so a partly stored key would be
        // caught as well.
        QVERIFY(!p.settingsFile().contains("0123456789abcdef"));
    }

    void aPastedKeyIsTrimmedAndOneTheKeyringRefusesIsSaidUnderTheRow()
    {
        Pane p([](Prefs &prefs) { prefs.set("aiSettings.advanced", true); });
        auto *key = p.named<QLineEdit>(apiKey);
        auto *problem = p.pane->findChild<QLabel *>(QStringLiteral("keyProblem"));
        QVERIFY(problem->isHidden());
        key->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("  sk-pasted-0123456789abcdef\n"));
        QTest::keyClick(key, Qt::Key_V, Qt::ControlModifier);
        // Pasting trims at once, before Return: the two leading spaces and the newline are already
        // gone from the field.
        QCOMPARE(key->text(), QStringLiteral("sk-pasted-0123456789abcdef"));

        p.secrets.setRefusing(true);
        QTest::keyClick(key, Qt::Key_Return);
        // The field is emptied even when the save is refused. The placeholder and the hidden
        // remove button then have to show that no key is held.
        QCOMPARE(key->text(), QString());
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), keyRefused());
        QCOMPARE(key->placeholderText(), pasteKey);
        QVERIFY(!p.named<QPushButton>(removeKey)->isVisible());
        p.secrets.setRefusing(false);
        QVERIFY(p.secrets.items().isEmpty());
        QVERIFY(!p.settingsFile().contains("0123456789abcdef"));
    }

    void aModelFieldCommitsOnReturnOrAChosenSuggestionOnly()
    {
        ModelField field(QStringLiteral("Quick passes"));
        QSignalSpy committed(&field, &ModelField::committed);
        field.show();
        // isVisibleTo() asks about the button relative to the field, so the answer does not hang
        // on the window itself being on screen.
        QVERIFY(!field.menuButton()->isVisibleTo(&field));
        QCOMPARE(field.field()->placeholderText(), modelPlaceholder);

        QTest::keyClicks(field.field(), QStringLiteral("my-model"));
        QCOMPARE(committed.count(), 0);
        QTest::keyClick(field.field(), Qt::Key_Return);
        QCOMPARE(committed.count(), 1);
        // takeFirst() also empties the spy, so the next commit is again expected to bring the
        // count to 1.
        QCOMPARE(committed.takeFirst().at(0).toString(), QStringLiteral("my-model"));

        field.setSuggestions({QStringLiteral("small"), QStringLiteral("large")});
        QVERIFY(field.menuButton()->isVisibleTo(&field));
        QString shownWhenCommitted;
        // The slot runs inside the emit, so it records what the field shows at that moment. A
        // field that emitted first and updated its text afterwards would leave the older text
        // here.
        connect(&field, &ModelField::committed, &field, [&] { shownWhenCommitted = field.text(); });
        // Index 1 is "large", as the menu keeps the order of the suggestions.
        field.menuButton()->menu()->actions().at(1)->trigger();
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.takeFirst().at(0).toString(), QStringLiteral("large"));
        QCOMPARE(shownWhenCommitted, QStringLiteral("large"));
    }

    void theRowsFollowTheServicesBackEnd()
    {
        Pane p([](Prefs &prefs) {
            prefs.set("aiSettings.advanced", true);
            prefs.set("ai.ollama.deep", "ollama-large");
        });
        QVERIFY(p.named<QLineEdit>(apiKey)->isVisible());
        QVERIFY(!p.named<QLineEdit>(ollamaAddress)->isVisible());
        // Another part of the application switches the AI while the pane is open.
        p.claude->setProvider(AIProviderKind::ollama);
        QCOMPARE(p.named<QComboBox>(provider)->currentText(), QStringLiteral("Ollama (on this device)"));
        QVERIFY(!p.named<QLineEdit>(apiKey)->isVisible());
        QVERIFY(p.named<QLineEdit>(ollamaAddress)->isVisible());
        // The value stored under ai.ollama.deep before the pane was built shows up once Ollama
        // becomes the back end.
        QCOMPARE(p.named<QLineEdit>(longerWork)->text(), QStringLiteral("ollama-large"));
        QVERIFY(p.named<QAbstractButton>(ollamaSearch)->isVisible());
        // The built-in AI is offered only while it is the choice.
        QCOMPARE(p.named<QComboBox>(provider)->findText(QStringLiteral("Built-in AI (on this device)")), -1);

        // A typed path is stored only on Return.
        p.claude->setProvider(AIProviderKind::codex);
        auto *path = p.named<QLineEdit>(toolPath(QStringLiteral("codex")));
        QVERIFY(path && path->isVisible());
        QTest::keyClicks(path, QStringLiteral("/opt/codex"));
        // A new AIConfig is built over the preferences for each check, so the answer comes from
        // what is stored and not from the widget. It is still empty after typing and holds
        // /opt/codex after Return.
        QCOMPARE(AIConfig(p.prefs).cliPath(AIProviderKind::codex), QString());
        QTest::keyClick(path, Qt::Key_Return);
        QCOMPARE(AIConfig(p.prefs).cliPath(AIProviderKind::codex), QStringLiteral("/opt/codex"));
    }

    void connectWebSearchAsksForTheConnectWindowFromTheKeyboard()
    {
        Pane p;
        p.claude->setProvider(AIProviderKind::ollama);
        auto *connect = p.named<QPushButton>(connectWebSearch);
        // Advanced was not opened here, so this button has to be visible without it.
        QVERIFY(connect && connect->isVisible());
        QSignalSpy opened(&p.scenes, &SceneRegistry::openRequested);
        connect->setFocus();
        QTest::keyClick(connect, Qt::Key_Space);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(AISetupState::pendingStart, std::optional(SetupOptionID::websearch));
        // This is static state that outlives the pane, so it is cleared for whatever runs next in
        // this process.
        AISetupState::pendingStart.reset();
    }

    // The desktop's own keyring, in a keyring of the test's own: the key is there and nowhere else.
    void aKeySavedFromTheKeyboardIsOnlyInTheDesktopKeyring()
    {
        // Skipping comes before any store is created, so without this variable nothing is written
        // to a keyring.
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_KEYRING"))
            QSKIP("no private keyring session could be started here (dbus-run-session, gnome-keyring)");
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            QSKIP("secret-tool (libsecret-tools) is missing");
        // The pane's fixture gets a copy, and this one stays usable for deleting the item at the
        // end.
        const KeychainStore desktop(AIKeys::serviceName(), DesktopKeyring::shared());
        Pane p([](Prefs &prefs) { prefs.set("aiSettings.advanced", true); }, desktop);
        auto *key = p.named<QLineEdit>(apiKey);
        key->setFocus();
        QTest::keyClicks(key, QStringLiteral("sk-desktop-0123456789abcdef"));
        QTest::keyClick(key, Qt::Key_Return);
        QCOMPARE(key->placeholderText(), keySaved);

        QProcess lookup;
        // A separate process looks the key up by service and account, so the check does not lean
        // on the application's own reading code.
        lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                     AIKeys::serviceName(), QStringLiteral("account"),
                                                     QStringLiteral("openai-compatible:custom")});
        QVERIFY(lookup.waitForFinished(10000));
        QCOMPARE(lookup.readAllStandardOutput().trimmed(), QByteArray("sk-desktop-0123456789abcdef"));
        QVERIFY(!p.settingsFile().contains("0123456789abcdef"));
        // The fixture's own secrets stay empty because the desktop store was passed in to be used
        // instead.
        QVERIFY(p.secrets.items().isEmpty());
        // Takes the saved item out again, and a delete that fails also fails the test.
        QVERIFY(desktop.deleteItem(QStringLiteral("openai-compatible:custom")));
    }
};

int main(int argc, char **argv)
{
    // Comes before QApplication is created. When a status is returned, even 0, the process ends
    // with it and runs no tests itself; with no value, the tests run here.
    if (const std::optional<int> status = runInPrivateKeyring(argc, argv))
        return *status;
    QApplication app(argc, argv);
    TestAIPane test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_aipane.moc"
