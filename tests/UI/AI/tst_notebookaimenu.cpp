#include "AI/Service/AIService.h"
#include "AI/Service/FakeSession.h"
#include "UI/AI/NotebookAIMenu.h"
#include "Support/ModelFixture.h"

#include <QFile>
#include <QtTest>

namespace {
QAction *actionTitled(QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}
} // namespace

class TestNotebookAIMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void neverSendingANotebookWritesItsMarkAndGreysOutProactivity()
    {
        ModelFixture<> f;
        FakeSessions sessions;
        AIService service(f.model, f.model.services(), sessions.factory());
        {
            NotebookAIMenu menu(f.model, service, "nb");
            QCOMPARE(menu.title(), "AI");
            QVERIFY(actionTitled(menu, "Use Global Setting")->isChecked());
            QVERIFY(actionTitled(menu, "Quiet")->isEnabled());
            actionTitled(menu, "Quiet")->trigger();
        }
        {
            NotebookAIMenu menu(f.model, service, "nb");
            QVERIFY(actionTitled(menu, "Quiet")->isChecked());
            QVERIFY(!actionTitled(menu, "Use Global Setting")->isChecked());
            actionTitled(menu, "Never Send This Notebook to AI")->trigger();
        }
        QFile meta(f.model.library().snapshot().notebooksByID.value("nb").url + "/.notebook.yml");
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QByteArray written = meta.readAll();
        QVERIFY2(written.contains("claude_private: true"), written.constData());
        QVERIFY(written.contains("proactivity: quiet"));
        QVERIFY(service.claude().isPrivate("p1"));
        NotebookAIMenu menu(f.model, service, "nb");
        QVERIFY(actionTitled(menu, "Allow AI for This Notebook"));
        for (const char *title : {"Use Global Setting", "Off", "Quiet", "Active"})
            QVERIFY2(!actionTitled(menu, title)->isEnabled(), title);
        actionTitled(menu, "Allow AI for This Notebook")->trigger();
        QVERIFY(!service.claude().isPrivate("p1"));
    }

    void anUnknownNotebookShowsTheDefaults()
    {
        ModelFixture<> f;
        AIService service(f.model, f.model.services(), {});
        NotebookAIMenu menu(f.model, service, "gone");
        QVERIFY(actionTitled(menu, "Never Send This Notebook to AI"));
        QVERIFY(actionTitled(menu, "Use Global Setting")->isChecked());
    }
};

QTEST_MAIN(TestNotebookAIMenu)
#include "tst_notebookaimenu.moc"
