// The user's AIs in the AI tab: the active one marked with its status, the others with "Make Active" and
// "Remove" (which asks first), those found on this device with "Use it", and the ways into the connect window.
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/AISetupState.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/YourAIsSection.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kXAIKey = QStringLiteral("xai-ExampleExampleExampleExampleExampleExample0000");

// The section over the service fixture, its detection answered by the test through promises.
struct Section : ServiceFixture {
    ThemePalette palette = ThemePalette::lightPalettes().first();
    QList<std::shared_ptr<QPromise<QList<AIConnection>>>> detections;
    int opened = 0;
    std::unique_ptr<YourAIsSection> section;

    explicit Section(const QStringList &yours)
    {
        prefs.set("ai.yours", yours);
        section = std::make_unique<YourAIsSection>(YourAIsSection::Peers{
            prefs, aiKeys, *claude, palette,
            [this] {
                auto promise = std::make_shared<QPromise<QList<AIConnection>>>();
                promise->start();
                detections << promise;
                return promise->future();
            },
            [this] { ++opened; }});
        section->resize(640, 480);
        section->show();
        QCoreApplication::processEvents();
    }

    void found(const QList<AIConnection> &connections, int detection = -1)
    {
        auto &promise = detections[detection < 0 ? detections.size() - 1 : detection];
        promise->addResult(connections);
        promise->finish();
        QCoreApplication::processEvents();
    }

    QWidget *row(const char *kind, const QString &name) const
    {
        QCoreApplication::processEvents();
        for (QWidget *row : section->findChildren<QWidget *>(kind))
            if (row->isVisibleTo(section.get()))
                for (const QLabel *label : row->findChildren<QLabel *>("aiName"))
                    if (label->text() == name)
                        return row;
        return nullptr;
    }
    QStringList names(const char *kind) const
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (QWidget *row : section->findChildren<QWidget *>(kind))
            if (row->isVisibleTo(section.get()))
                out << row->findChild<QLabel *>("aiName")->text();
        return out;
    }
    static QPushButton *button(QWidget *parent, const QString &text)
    {
        for (QPushButton *button : parent->findChildren<QPushButton *>())
            if (button->text() == text && button->isVisibleTo(parent->window()))
                return button;
        return nullptr;
    }
    static QStringList buttonTexts(QWidget *row)
    {
        QStringList out;
        for (QPushButton *button : row->findChildren<QPushButton *>())
            out << button->text();
        return out;
    }
};

} // namespace

class TestYourAIsSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        AISetupState::pendingStart.reset();
        AISetupState::openToChoices = false;
    }

    void theActiveAIIsMarkedAndOnlyTheOthersCanBeMadeActiveOrRemoved()
    {
        Section s({"ollama"});
        const QString endpoint = AIConnection::key("custom").name(s.prefs);
        QWidget *active = s.row("yourAIRow", endpoint);
        QWidget *other = s.row("yourAIRow", "Ollama (on this device)");
        QVERIFY(active && other);
        QCOMPARE(Section::buttonTexts(active), QStringList());
        QCOMPARE(Section::buttonTexts(other), QStringList({"Make Active", "Remove"}));

        // While the service has not found the AI ready the line says why; once ready, "Active" alone.
        const QString checking = active->findChild<QLabel *>("yourAIStatus")->text();
        QVERIFY2(checking.startsWith("Active — "), qPrintable(checking));
        s.checkNow();
        QTRY_COMPARE(s.row("yourAIRow", endpoint)->findChild<QLabel *>("yourAIStatus")->text(), "Active");
        QCOMPARE(s.row("yourAIRow", "Ollama (on this device)")->findChild<QLabel *>("yourAIStatus"), nullptr);
    }

    void rowsRemadeWhileShownAreThereAtOnceAndKeepTheKeyboardOnTheSameButton()
    {
        Section s({"ollama"});
        QPushButton *makeActive = Section::button(s.row("yourAIRow", "Ollama (on this device)"), "Make Active");
        s.section->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.section.get()));
        makeActive->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), makeActive);

        // The service's answer can land in any turn of the event loop and remake the rows; whatever looks
        // right after it must find them, with nothing left pending.
        QEvent themed(QEvent::PaletteChange);
        QApplication::sendEvent(s.section.get(), &themed);
        QStringList shown;
        for (QWidget *row : s.section->findChildren<QWidget *>("yourAIRow"))
            if (row->isVisible())
                shown << row->findChild<QLabel *>("aiName")->text();
        QCOMPARE(shown.size(), 2);
        auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(focused && focused != makeActive && focused->isVisible());
        QCOMPARE(focused->text(), "Make Active");
        QVERIFY(s.row("yourAIRow", "Ollama (on this device)")->isAncestorOf(focused));
    }

    void removingAsksFirstAndCancelChangesNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("message");
        QTest::newRow("a key") << "key:xai"
                               << "Velt deletes its key from your desktop's keyring. You can connect it again any time.";
        QTest::newRow("a local server") << "ollama" << "Velt forgets it. You can connect it again any time.";
    }
    void removingAsksFirstAndCancelChangesNothing()
    {
        QFETCH(QString, id);
        QFETCH(QString, message);
        Section s({id});
        AIKeys(s.aiKeys).setKey(kXAIKey, OpenAIPreset::named("xai"));
        const AIConnection connection = *AIConnection::fromID(id);
        const QString name = connection.name(s.prefs);
        const QStringList before = s.names("yourAIRow");

        QTest::mouseClick(Section::button(s.row("yourAIRow", name), "Remove"), Qt::LeftButton);
        QMessageBox *question = s.section->removalQuestion();
        QVERIFY(question);
        QTRY_VERIFY(question->isVisible());
        QCOMPARE(question->text(), "Remove " + name + "?");
        QCOMPARE(question->informativeText(), message);
        // Escape is Cancel, and so is Return: nothing goes by accident.
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_COMPARE(s.section->removalQuestion(), nullptr);
        QCOMPARE(s.names("yourAIRow"), before);
        QCOMPARE(YourAIs(s.prefs, s.aiKeys).list().contains(connection), true);
        QCOMPARE(AIKeys(s.aiKeys).key(OpenAIPreset::named("xai")), std::optional(kXAIKey));

        QTest::mouseClick(Section::button(s.row("yourAIRow", name), "Remove"), Qt::LeftButton);
        question = s.section->removalQuestion();
        QTRY_VERIFY(question->isVisible());
        QTest::mouseClick(Section::button(question, "Remove"), Qt::LeftButton);
        QTRY_COMPARE(s.row("yourAIRow", name), nullptr);
        QVERIFY(!YourAIs(s.prefs, s.aiKeys).list().contains(connection));
        if (connection.isKey())
            QCOMPARE(AIKeys(s.aiKeys).key(OpenAIPreset::named("xai")), std::nullopt);
    }

    void makingActiveAnAIThatIsNotSetUpOpensTheConnectWindowAtItsSteps()
    {
        // Listed, but its key is gone.
        Section s({"key:xai"});
        const AIConnection xai = AIConnection::key("xai");
        QTest::mouseClick(Section::button(s.row("yourAIRow", xai.name(s.prefs)), "Make Active"), Qt::LeftButton);
        QCOMPARE(s.opened, 1);
        QCOMPARE(AISetupState::pendingStart, std::optional(SetupOptionID::xai));
        QCOMPARE(AIConnection::active(AIConfig(s.prefs)), AIConnection::key("custom"));

        // With its key back it simply becomes the active AI.
        AIKeys(s.aiKeys).setKey(kXAIKey, OpenAIPreset::named("xai"));
        AISetupState::pendingStart.reset();
        QTest::mouseClick(Section::button(s.row("yourAIRow", xai.name(s.prefs)), "Make Active"), Qt::LeftButton);
        QCOMPARE(s.opened, 1);
        QCOMPARE(AISetupState::pendingStart, std::nullopt);
        QCOMPARE(AIConnection::active(AIConfig(s.prefs)), xai);
        QCOMPARE(Section::buttonTexts(s.row("yourAIRow", xai.name(s.prefs))), QStringList());
    }

    void aFoundAIShowsOnceDetectedAndUseItMakesItTheActiveOne()
    {
        Section s({});
        QCOMPARE(s.names("foundAIRow"), QStringList());
        QCOMPARE(s.detections.size(), 1);
        s.found({AIConnection::ollama()});
        QWidget *found = s.row("foundAIRow", "Ollama (on this device)");
        QVERIFY(found);
        QCOMPARE(found->findChild<QLabel *>("foundAINote")->text(), "Found on this device");

        QTest::mouseClick(Section::button(found, "Use it"), Qt::LeftButton);
        QCOMPARE(AIConnection::active(AIConfig(s.prefs)), AIConnection::ollama());
        QCOMPARE(s.names("foundAIRow"), QStringList());
        QVERIFY(s.row("yourAIRow", "Ollama (on this device)"));
        // The change started a detection of its own, and showing the section again another; what the older
        // one finds late is dropped.
        QCOMPARE(s.detections.size(), 2);
        s.section->hide();
        s.section->show();
        QCOMPARE(s.detections.size(), 3);
        s.found({AIConnection::key("xai")}, 1);
        QCOMPARE(s.names("foundAIRow"), QStringList());
        s.found({});
        QCOMPARE(s.names("foundAIRow"), QStringList());
    }

    void connectAnotherOpensTheWindowAtTheChoiceOfOptions()
    {
        Section s({});
        AISetupState::pendingStart = SetupOptionID::xai;
        QTest::mouseClick(Section::button(s.section.get(), "Connect Another AI…"), Qt::LeftButton);
        QCOMPARE(s.opened, 1);
        QCOMPARE(AISetupState::pendingStart, std::nullopt);
        QVERIFY(AISetupState::openToChoices);
    }
};

QTEST_MAIN(TestYourAIsSection)
#include "tst_youraissection.moc"
