// The connect window's block of AIs found usable here: nothing at all while none was found, a card per AI
// otherwise, and "Use it" connecting that AI at once.
#include "AI/Backends/AIConfig.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/AISetupState.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/FoundOnThisDevice.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// No server answers: the catalog stays the built-in one and no AI is reached.
class NoServer : public HTTPTransport {
public:
    QFuture<HTTPResponse> send(const HTTPRequest &) override
    {
        return QtFuture::makeExceptionalFuture<HTTPResponse>(std::make_exception_ptr(
            HTTPTransport::Failure(HTTPTransport::Failure::Kind::cannotConnect, "No server.", QString())));
    }
};

struct Found : ServiceFixture {
    NoServer http;
    QList<AIConnection> found;
    ThemePalette palette = ThemePalette::graphite();
    std::unique_ptr<AISetupController> setup;

    void start()
    {
        prefs.set("ai.ollama.host", "http://127.0.0.1:1");
        SetupServices s;
        s.http = &http;
        s.check = [](AIProviderKind) { return QtFuture::makeReadyFuture(ClaudeCLI::Status(ClaudeCLI::NotInstalled{})); };
        s.locate = [](AIProviderKind) { return std::optional<QString>(); };
        s.suggestions = [this] { return QtFuture::makeReadyFuture(found); };
        s.memoryBytes = [] { return quint64(16) << 30; };
        s.freeDiskBytes = [] { return qint64(500'000'000'000); };
        s.home = dir.path();
        setup = std::make_unique<AISetupController>(prefs, aiKeys, std::move(s));
        setup->setService(claude.get());
        AISetupState::openToChoices = true;
        QFuture<void> done = setup->start();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
    }
};

} // namespace

class TestFoundOnThisDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withNothingFoundTheBlockTakesNoSpace()
    {
        Found f;
        f.start();
        QWidget window;
        auto *block = new FoundOnThisDevice(*f.setup, f.prefs, f.palette, &window);
        window.show();
        QVERIFY(!block->isVisible());
        QCOMPARE(block->findChildren<QPushButton *>().size(), 0);
    }

    void aFoundAIHasACardAndUseItConnectsIt()
    {
        Found f;
        f.found = {AIConnection::ollama()};
        f.start();
        QWidget window;
        auto *block = new FoundOnThisDevice(*f.setup, f.prefs, f.palette, &window);
        (new QVBoxLayout(&window))->addWidget(block);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(block->isVisible());
        QCOMPARE(block->findChild<QLabel *>("foundHeading")->text(), "Found on this device");
        QCOMPARE(block->findChild<QLabel *>("aiName")->text(), "Ollama (on this device)");
        auto *use = block->findChild<QPushButton *>("useFound");
        QCOMPARE(use->text(), "Use it");
        QCOMPARE(use->accessibleName(), "Use Ollama (on this device)");

        QTest::mouseClick(use, Qt::LeftButton);
        QCOMPARE(AIConnection::active(AIConfig(f.prefs)), AIConnection::ollama());
        QCOMPARE(f.setup->found(), QList<AIConnection>());
        QVERIFY(!block->isVisible());
    }
};

QTEST_MAIN(TestFoundOnThisDevice)
#include "tst_foundonthisdevice.moc"
