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

    void aMethodologyIsRememberedAsOfferedButOtherNoteTypesAreNot_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("offered");
        QTest::newRow("BANT") << "BANT" << QByteArray("mode: bant") << true;
        QTest::newRow("MEDDPICC") << "MEDDPICC" << QByteArray("mode: sales") << true;
        QTest::newRow("a meeting") << "Meeting" << QByteArray("mode: meeting") << false;
        QTest::newRow("per page") << "Per Page (Detect Automatically)" << QByteArray() << false;
    }
    void aMethodologyIsRememberedAsOfferedButOtherNoteTypesAreNot()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, written);
        QFETCH(bool, offered);
        ModelFixture<> f;
        AIService service(f.model, f.model.services(), {});
        NotebookAIMenu menu(f.model, service, "nb");
        auto *methodology = menu.findChild<QMenu *>("notebookMethodologyMenu");
        QVERIFY(methodology);
        QCOMPARE(methodology->title(), "Methodology");
        QVERIFY(actionTitled(*methodology, "Per Page (Detect Automatically)")->isChecked());
        actionTitled(*methodology, title)->trigger();
        const QString path = f.model.library().snapshot().notebooksByID.value("nb").url + "/.notebook.yml";
        const auto meta = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        if (!written.isEmpty())
            QTRY_VERIFY2(meta().contains(written), meta().constData());
        QVERIFY(!meta().contains("mode:") || !written.isEmpty());
        QCOMPARE(f.model.prefs().boolean("methodology.offer.nb"), offered ? std::optional(true) : std::nullopt);
        if (!written.isEmpty()) {
            QTRY_VERIFY(f.model.library().snapshot().notebooksByID.value("nb").meta.mode().has_value());
            NotebookAIMenu again(f.model, service, "nb");
            QVERIFY(actionTitled(*again.findChild<QMenu *>("notebookMethodologyMenu"), title)->isChecked());
        }
    }

    void anUnknownNotebookGetsNoNoteTypeAndNoOffer()
    {
        ModelFixture<> f;
        AIService service(f.model, f.model.services(), {});
        NotebookAIMenu menu(f.model, service, "gone");
        actionTitled(*menu.findChild<QMenu *>("notebookMethodologyMenu"), "BANT")->trigger();
        QCOMPARE(f.model.prefs().boolean("methodology.offer.gone"), std::nullopt);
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
