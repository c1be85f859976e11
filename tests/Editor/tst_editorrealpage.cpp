#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Support/WebEngineTestMain.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The real editor page in the real web view: the two halves of the bridge agree.
namespace {

constexpr int kLoad = 60000;
constexpr int kAnswer = 20000;

// Waits for the page's answer without polling, so that hundreds of calls stay quick.
template <typename T>
bool settle(const QFuture<T> &future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kAnswer, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        loop.exec();
    }
    return future.isFinished();
}

template <typename T>
T waitFor(const QFuture<T> &future)
{
    [&] { QVERIFY2(settle(future), "the editor page did not answer"); }();
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T();
}

void waitFor(const QFuture<void> &future) { QVERIFY2(settle(future), "the editor page did not answer"); }

} // namespace

class TestEditorRealPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<EditorController> m_editor;
    QStringList m_changes;

    // The page's Markdown once it has handed over everything typed so far.
    QString lastChangeAfterFlush()
    {
        waitFor(m_editor->flush());
        return m_changes.isEmpty() ? QString() : m_changes.last();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_editor = std::make_unique<EditorController>(m_dir.path(), false);
        connect(m_editor.get(), &EditorBridge::changed, this, [this](const QString &md) { m_changes << md; });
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

    void findAndReplace()
    {
        waitFor(m_editor->setContent("alpha beta alpha\n", "velt://lib/", true, false));
        QCOMPARE(waitFor(m_editor->find("alpha", false)), 2);
        QCOMPARE(waitFor(m_editor->findStatus()).count, 2);
        QCOMPARE(waitFor(m_editor->replaceAll("gamma")), 2);
        QCOMPARE(lastChangeAfterFlush(), QString("gamma beta gamma\n"));
        waitFor(m_editor->clearFind());
    }

    // Both halves count the same versions: the set answers with one, the change after it carries the next,
    // and a replacement of the current match found at the version heard still goes in after an edit.
    void theVersionTravelsBothWays()
    {
        const int set = waitFor(m_editor->setContent("cat and cat\n", "velt://lib/", true, false));
        QVERIFY(set > 0);
        QCOMPARE(m_editor->documentVersion(), set);
        QCOMPARE(waitFor(m_editor->find("cat", false)), 2);
        waitFor(m_editor->appendMarkdown("A dog.\n"));
        QCOMPARE(lastChangeAfterFlush(), QString("cat and cat\n\nA dog.\n"));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->documentVersion(), set + 1, kAnswer);
        QCOMPARE(waitFor(m_editor->replaceCurrent("cow")), 1);
        QCOMPARE(lastChangeAfterFlush(), QString("cow and cat\n\nA dog.\n"));
        waitFor(m_editor->clearFind());
    }

    void formatCommandsChangeTheMarkdown()
    {
        waitFor(m_editor->setContent("Plain line\n", "velt://lib/", true, false));
        waitFor(m_editor->focus());
        waitFor(m_editor->exec("h2"));
        QCOMPARE(lastChangeAfterFlush(), QString("## Plain line\n"));
        waitFor(m_editor->exec("bulletList"));
        QVERIFY2(lastChangeAfterFlush().startsWith("- "), qPrintable(m_changes.last()));
    }

    // Real-world pages in the real engine: opened and handed back untouched they send nothing; with one
    // word replaced, the page comes back with exactly that word changed.
    void realWorldPagesRoundTrip()
    {
        const QDir corpus(QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book"));
        const QStringList names = corpus.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
        if (names.size() < 50)
            QSKIP("The rust-book corpus is not beside the project.");
        static const QRegularExpression wordPattern(QStringLiteral("\\b[a-z]{9,}\\b"));
        int edited = 0;
        for (const QString &name : names) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            m_changes.clear();
            waitFor(m_editor->setContent(source, "velt://lib/", true, false));
            waitFor(m_editor->flush());
            QVERIFY2(m_changes.isEmpty(), qPrintable(name + " sent a change without an edit"));

            // A word that stands once in the source and once in the rendered page, on a line of prose.
            QString word;
            for (auto it = wordPattern.globalMatch(source); it.hasNext();) {
                const QString candidate = it.next().captured();
                const qsizetype at = source.indexOf(candidate);
                const qsizetype lineStart = source.lastIndexOf(u'\n', at) + 1;
                const QString line = source.mid(lineStart, source.indexOf(u'\n', at) - lineStart);
                if (source.count(candidate) == 1 && !line.contains(u'`') && !line.contains(u'[') &&
                    !line.contains(u'<') && !line.startsWith(u' ') && !line.startsWith(u'#') &&
                    waitFor(m_editor->find(candidate, true)) == 1) {
                    word = candidate;
                    break;
                }
            }
            if (word.isEmpty())
                continue;
            waitFor(m_editor->findNext());
            waitFor(m_editor->replaceCurrent(word.toUpper()));
            waitFor(m_editor->clearFind());
            QString expected = source;
            expected.replace(word, word.toUpper());
            QCOMPARE(lastChangeAfterFlush(), expected);
            ++edited;
        }
        QVERIFY2(edited >= 50, qPrintable(QString::number(edited) + " pages edited"));
    }

    // Types text as the keyboard would and waits until the page has handed over a change with it: keys
    // and scripts reach the page on separate ways, so a flush alone could overtake the keys.
    QString typedAndHandedOver(const QString &text)
    {
        QTest::keyClicks(m_editor->webView()->focusProxy(), text);
        QTest::qWaitFor([&] { return lastChangeAfterFlush().contains(text); }, kAnswer);
        return m_changes.isEmpty() ? QString() : m_changes.last();
    }

    // Keys reach the page the way the keyboard's do: through the web view's focus proxy.
    void press(const QList<QKeySequence> &keys)
    {
        QWidget *target = m_editor->webView()->focusProxy();
        QVERIFY(target);
        for (const QKeySequence &key : keys) {
            const QKeyCombination combo = key[0];
            QTest::keyClick(target, combo.key(), combo.keyboardModifiers());
        }
    }

    // The caret goes after "Pilot plan" (as a click there would put it); keys move it, "Qz" is typed.
    void tableNavigationMovesBetweenCellsAndNeverChangesTheTable_data()
    {
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::addColumn<QString>("row");
        QTest::newRow("right into the next cell") << QList<QKeySequence>{Qt::Key_Right} << "| Pilot plan | QzMaria | Friday |";
        QTest::newRow("left into the previous row")
            << QList<QKeySequence>{Qt::Key_Home, Qt::Key_Left} << "| Topic | Owner | DueQz |";
        QTest::newRow("down into the cell below") << QList<QKeySequence>{Qt::Key_Down} << "| QzData export | Tom | next week |";
        QTest::newRow("up into the header") << QList<QKeySequence>{Qt::Key_Up} << "| TopicQz | Owner | Due |";
        // Tab and Shift+Tab select the text of the cell they go to, as in a spreadsheet.
        QTest::newRow("tab to the next cell") << QList<QKeySequence>{Qt::Key_Tab} << "| Pilot plan | Qz | Friday |";
        QTest::newRow("shift+tab to the previous cell")
            << QList<QKeySequence>{Qt::Key_Tab, QKeySequence(Qt::ShiftModifier | Qt::Key_Backtab)}
            << "| Qz | Maria | Friday |";
        QTest::newRow("tab in the last cell adds a row")
            << QList<QKeySequence>{Qt::Key_Down, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab} << "| Qz |  |  |";
    }
    void tableNavigationMovesBetweenCellsAndNeverChangesTheTable()
    {
        QFETCH(QList<QKeySequence>, keys);
        QFETCH(QString, row);
        const QString table = "| Topic | Owner | Due |\n|---|---|---|\n| Pilot plan | Maria | Friday |\n"
                              "| Data export | Tom | next week |\n";
        m_changes.clear();
        waitFor(m_editor->setContent("Before.\n\n" + table + "\nAfter.\n", "velt://lib/", true, false));
        waitFor(m_editor->focus());
        QCOMPARE(waitFor(m_editor->reveal("Pilot plan")), 1);
        // The found text is selected; the caret goes to its end.
        QVERIFY(waitFor(m_editor->call("(() => { const v = window.__veltView; const s = v.state.selection; "
                                       "v.dispatch(v.state.tr.setSelection(s.constructor.create(v.state.doc, s.to))); "
                                       "return true; })()"))
                    .toBool());
        press(keys);
        const QString md = typedAndHandedOver("Qz");
        QVERIFY2(md.contains("\n" + row + "\n"), qPrintable(md));
        // Every other row as it was, and no cell made or lost.
        const QStringList lines = md.split(u'\n');
        for (const QString &line : lines)
            if (line.startsWith(u'|'))
                QVERIFY2(line.count(u'|') == 4, qPrintable(md));
        QVERIFY2(md.startsWith("Before.\n\n| Topic") && md.endsWith("\nAfter.\n"), qPrintable(md));
    }

    // A code block or table that ends the page can be left downwards: ↓ at its end gives a new paragraph.
    void arrowDownLeavesABlockThatEndsThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        QTest::newRow("code block") << "Intro.\n\n```\nlet a = 1;\n```\n" << "Intro.\n\n```\nlet a = 1;\n```\n\nQz\n";
        QTest::newRow("table") << "| A | B |\n|---|---|\n| 1 | 2 |\n" << "| A | B |\n|---|---|\n| 1 | 2 |\n\nQz\n";
    }
    void arrowDownLeavesABlockThatEndsThePage()
    {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        m_changes.clear();
        waitFor(m_editor->setContent(page, "velt://lib/", true, false));
        waitFor(m_editor->focus());
        QVERIFY(waitFor(m_editor->call("(() => { const v = window.__veltView; const S = v.state.selection.constructor; "
                                       "v.dispatch(v.state.tr.setSelection(S.atEnd(v.state.doc))); return true; })()"))
                    .toBool());
        press({Qt::Key_Down});
        QCOMPARE(typedAndHandedOver("Qz"), expected);
    }

    // The page hands pasted and dropped files over; they come back as an image and a link.
    void pasteAndDrop_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("paste an image")
            << "paste" << "new File([new Uint8Array([137,80,78,71])], 'image.png', {type: 'image/png'})"
            << "![](Page.assets/stored)";
        QTest::newRow("drop a file") << "drop" << "new File(['notes'], 'notes.txt', {type: 'text/plain'})"
                                     << "[notes.txt](Page.assets/stored)";
    }
    void pasteAndDrop()
    {
        QFETCH(QString, event);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QStringList handedOver;
        m_editor->onAttachmentData = [&](const QByteArray &data, const QString &name, const QString &mime) {
            handedOver << name + u' ' + mime + u' ' + QString::number(data.size());
            return std::optional<QString>("Page.assets/stored");
        };
        waitFor(m_editor->setContent("Text\n", "velt://lib/", true, false));
        const QString script =
            "(() => { const dt = new DataTransfer(); dt.items.add(" + file + "); "
            "const doc = document.querySelector('.ProseMirror'); "
            + (event == "paste" ? QString("doc.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));")
                                : QString("const r = doc.getBoundingClientRect(); doc.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true, clientX: r.left + 5, clientY: r.top + 5}));"))
            + " return true; })()";
        QCOMPARE(waitFor(m_editor->call(script)), QVariant(true));
        QTRY_COMPARE_WITH_TIMEOUT(handedOver.size(), 1, kAnswer);
        QTRY_VERIFY_WITH_TIMEOUT(lastChangeAfterFlush().contains(expected), kAnswer);
        m_editor->onAttachmentData = nullptr;
    }
};

VELT_WEBENGINE_TEST_MAIN(TestEditorRealPage)

#include "tst_editorrealpage.moc"
