#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

// The real editor page in the real web view: the two halves of the bridge agree.
namespace {

constexpr int kLoad = 60000;
constexpr int kAnswer = 20000;

template <typename T>
T waitFor(const QFuture<T> &future)
{
    [&] { QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), kAnswer); }();
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T();
}

void waitFor(const QFuture<void> &future) { QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), kAnswer); }

} // namespace

class TestEditorRealPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<EditorController> m_editor;
    QStringList m_changes;

private Q_SLOTS:
    void initTestCase()
    {
        m_editor = std::make_unique<EditorController>(m_dir.path(), false);
        m_editor->onChange = [this](const QString &md) { m_changes << md; };
        m_editor->webView()->show();
        QTRY_VERIFY_WITH_TIMEOUT(m_editor->isReady(), kLoad);
    }

    void cleanupTestCase() { m_editor.reset(); }

    void untouchedPageSendsNothing()
    {
        const QString page = "# Plan\n\nShip the *first* draft.\n\n* [ ] call Ana\n\n<div>kept</div>\n";
        waitFor(m_editor->setContent(page, "velt://lib/", true, false));
        waitFor(m_editor->flush());
        QCOMPARE(m_changes, QStringList());
        QCOMPARE(waitFor(m_editor->find("draft", false)), 1);
    }

    void anEditComesBackAsMarkdown()
    {
        waitFor(m_editor->appendMarkdown("One more line.\n"));
        waitFor(m_editor->flush());
        QTRY_VERIFY_WITH_TIMEOUT(!m_changes.isEmpty(), kAnswer);
        const QString md = m_changes.last();
        QVERIFY2(md.startsWith("# Plan\n\nShip the *first* draft.\n"), qPrintable(md));
        QVERIFY2(md.contains("<div>kept</div>"), qPrintable(md));
        QVERIFY2(md.contains("One more line."), qPrintable(md));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    EditorController::registerScheme();
    QApplication app(argc, argv);
    TestEditorRealPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editorrealpage.moc"
