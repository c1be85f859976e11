/*
 * Drives the controller without a browser: a fake host records every script and page load, and a
 * manual clock makes time move only when a test says so. Tests push page messages in through
 * handleMessage and observe the scripts sent, the signals raised and the futures finished. Scripts
 * are held back until the page reports ready, so tests that expect one send that message first.
 * The fake answers within the call unless told to hold, so results can be read straight away. The
 * last tests call static helpers for time stamps, paste keys and clipboard pictures.
 */
#include "Editor/EditorController.h"
#include "Editor/EditorScriptHost.h"
#include "Editor/EditorWebView.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Stands in for the editor page: records every script with its arguments and answers with what the
// test sets (or keeps the call open until the test answers it).
class FakePage : public EditorScriptHost {
public:
    // The callback is kept with the call, so a test that holds calls can answer one later, even
    // after the page it belonged to has ended.
    struct Call {
        QString script;
        QVariantMap args;
        std::function<void(const EditorScriptResult &)> done;
    };

    // The default answer carries neither a value nor an error, as from a script that returns
    // nothing.
    std::function<EditorScriptResult(const QString &script, const QVariantMap &args)> answer =
        [](const QString &, const QVariantMap &) { return EditorScriptResult{}; };
    // While this is true no call is answered by itself: its future stays open until the test runs
    // the recorded callback.
    bool holdCalls = false;
    QList<Call> calls;
    QList<QUrl> loads;
    int focusTaken = 0;

    // The call is recorded before it is answered. An answer may make the controller send its next
    // script at once, from inside this function, and that one must come later in the list.
    void evaluate(const QString &script, const QVariantMap &args,
                  std::function<void(const EditorScriptResult &)> done) override
    {
        calls.append({script, args, done});
        if (!holdCalls)
            done(answer(script, args));
    }
    // Only notes the address. The fake never becomes ready by itself, so after a load or a reload
    // the test has to send the ready message.
    void loadPage(const QUrl &url) override { loads << url; }
    void takeFocus() override { ++focusTaken; }

    QStringList scripts() const
    {
        QStringList list;
        for (const Call &c : calls)
            list << c.script;
        return list;
    }
};

// Members are destroyed in reverse order, so the editor goes before the clock it points to. The
// page pointer is only borrowed: the controller owns the host, and the pointer is valid as long as
// the editor lives.
struct Fixture {
    // Given as local time and stored as UTC, so the stamp, which is made from local time, reads
    // 14.07.09 in whatever time zone the test runs.
    ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::LocalTime).toUTC()};
    FakePage *page = nullptr;
    std::unique_ptr<EditorController> editor;

    explicit Fixture(bool readOnly = false)
    {
        auto fake = std::make_unique<FakePage>();
        // The plain pointer has to be taken before ownership moves into the seams.
        page = fake.get();
        EditorController::Seams seams;
        seams.clock = &clock;
        seams.host = std::move(fake);
        seams.editorResources = QStringLiteral("/nonexistent");
        editor = std::make_unique<EditorController>(QStringLiteral("/tmp/library"), readOnly, std::move(seams));
    }
    // Sends what the page itself posts once its script runs. Sent again after
    // contentProcessEnded(), it plays the reloaded page.
    void ready() { editor->handleMessage({{"type", "ready"}}); }
    // Follows the manual clock, so it matches a name made by the controller only while the clock
    // has not been advanced in between.
    QString stamp() const { return EditorController::stamp(clock.now().toLocalTime()); }
};

// The type goes in last and so wins over a "type" entry in the payload.
QVariantMap msg(const QString &type, QVariantMap payload = {})
{
    payload.insert("type", type);
    return payload;
}

// QVERIFY leaves its function with a plain return, which a function returning T does not allow, so
// it sits in a lambda. Meant for calls that the fake has already answered.
template <typename T>
T resultOf(const QFuture<T> &future)
{
    [&] { QVERIFY(future.isFinished()); }();
    return future.result();
}

} // namespace

class TestEditorController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Creating the controller is enough to start the load, but a started load does not count as
    // ready; only the page's message does.
    void loadsTheEditorPageOnce()
    {
        Fixture f;
        QCOMPARE(f.page->loads, QList<QUrl>{QUrl("velt://app/editor.html")});
        QVERIFY(!f.editor->isReady());
        QVERIFY(!f.editor->webView()); // a fake page: no web view
    }

    // Calls made too early are kept rather than dropped or failed, and their futures finish only
    // when the page has answered.
    void callsWaitForReadyAndKeepTheirOrder()
    {
        Fixture f;
        QFuture<void> a = f.editor->insertMarkdown("one");
        QFuture<void> b = f.editor->appendMarkdown("two");
        QFuture<void> c = f.editor->exec("bold");
        QFuture<void> waited = f.editor->waitUntilReady();
        QVERIFY(f.page->calls.isEmpty());
        QVERIFY(!a.isFinished() && !waited.isFinished());

        f.ready();
        // Four futures but three scripts: waiting for readiness asks nothing of the page.
        QCOMPARE(f.page->scripts(), (QStringList{"window.velt.insertMarkdown(md)", "window.velt.appendMarkdown(md)",
                                                  "window.velt.exec(name)"}));
        QVERIFY(a.isFinished() && b.isFinished() && c.isFinished() && waited.isFinished());

        // Once ready, a call goes out at once.
        f.editor->findNext();
        QCOMPARE(f.page->calls.size(), 4);
    }

    // The script text is fixed and only names its parameters; the values travel beside it in a
    // map. Quotes or line breaks in a value therefore cannot change the script. The keys of the
    // map must match the names in the script.
    void argumentsTravelByName()
    {
        Fixture f;
        f.ready();
        f.editor->appendLink("Audio: ", "recording", "rec.m4a");
        f.editor->find("plan", true);
        f.editor->setPlaceholder("Start writing", 150);
        f.editor->placeCaret(12.5, 40);
        f.editor->setTheme(QVariantMap{{"text", "#ececee"}, {"muted", "#a3a6ad"}, {"accent", "#e0b47b"}, {"heading", "#e0b47b"}});
        f.editor->focus();

        const auto &calls = f.page->calls;
        QCOMPARE(calls.size(), 6);
        QCOMPARE(calls[0].script, QString("window.velt.appendLink(p, t, h)"));
        QCOMPARE(calls[0].args, (QVariantMap{{"p", "Audio: "}, {"t", "recording"}, {"h", "rec.m4a"}}));
        QCOMPARE(calls[1].args, (QVariantMap{{"q", "plan"}, {"cs", true}}));
        QCOMPARE(calls[2].args, (QVariantMap{{"t", "Start writing"}, {"r", 150}}));
        QCOMPARE(calls[3].args, (QVariantMap{{"x", 12.5}, {"y", 40.0}}));
        QCOMPARE(calls[4].script, QString("window.velt.setTheme(v)"));
        QCOMPARE(calls[4].args.value("v").toMap(),
                 (QVariantMap{{"text", "#ececee"}, {"muted", "#a3a6ad"}, {"accent", "#e0b47b"}, {"heading", "#e0b47b"}}));
        QCOMPARE(calls[5].script, QString("window.velt.focus()"));
        // Focusing takes two steps, the script for the page and the host's own focus. The count of
        // one also shows that none of the five calls before it took the keyboard.
        QCOMPARE(f.page->focusTaken, 1);
    }

    // Each row gives a raw page value and what the typed call makes of it. For findStatus the
    // expected pair is packed into a QPoint, with count as x and current as y.
    void resultConversions_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariant>("pageValue");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("find: number") << "find" << QVariant(4.0) << QVariant(4);
        QTest::newRow("find: fraction truncates") << "find" << QVariant(2.9) << QVariant(2);
        // QVariant would itself turn the text "4" into 4 and true into 1. The expected 0 in both
        // rows shows that only real numbers are accepted.
        QTest::newRow("find: string") << "find" << QVariant("4") << QVariant(0);
        QTest::newRow("find: Boolean") << "find" << QVariant(true) << QVariant(0);
        QTest::newRow("find: nothing") << "find" << QVariant() << QVariant(0);
        // Converting a double beyond the range of int is undefined in C++, so the value has to be
        // limited first.
        QTest::newRow("find: huge") << "find" << QVariant(1e300) << QVariant(std::numeric_limits<int>::max());
        QTest::newRow("selection: string") << "selectionText" << QVariant("Acme Corp") << QVariant("Acme Corp");
        QTest::newRow("selection: number") << "selectionText" << QVariant(3.0) << QVariant("");
        QTest::newRow("selection: nothing") << "selectionText" << QVariant() << QVariant("");
        // Without a usable answer the status is no matches, with -1 for no current one.
        QTest::newRow("status: nothing") << "findStatus" << QVariant() << QVariant(QPoint(0, -1));
        QTest::newRow("status: both") << "findStatus" << QVariant(QVariantMap{{"count", 5.0}, {"current", 2.0}})
                                      << QVariant(QPoint(5, 2));
        // Each field falls back alone: a count of 3 is kept although current is missing and
        // becomes -1.
        QTest::newRow("status: count only") << "findStatus" << QVariant(QVariantMap{{"count", 3.0}})
                                            << QVariant(QPoint(3, -1));
        QTest::newRow("status: current only") << "findStatus" << QVariant(QVariantMap{{"current", 1.0}})
                                              << QVariant(QPoint(0, 1));
        QTest::newRow("status: text fields") << "findStatus"
                                             << QVariant(QVariantMap{{"count", "5"}, {"current", "2"}})
                                             << QVariant(QPoint(0, -1));
        QTest::newRow("status: a list") << "findStatus" << QVariant(QVariantList{5.0, 2.0}) << QVariant(QPoint(0, -1));
    }

    // The answer is set before ready(), which is harmless because an editable page is sent no
    // script when it reports ready.
    void resultConversions()
    {
        QFETCH(QString, operation);
        QFETCH(QVariant, pageValue);
        QFETCH(QVariant, expected);
        Fixture f;
        f.page->answer = [pageValue](const QString &, const QVariantMap &) { return EditorScriptResult{pageValue, {}}; };
        f.ready();
        if (operation == "find") {
            QCOMPARE(resultOf(f.editor->find("x", false)), expected.toInt());
        } else if (operation == "selectionText") {
            QCOMPARE(resultOf(f.editor->selectionText()), expected.toString());
        } else {
            const EditorController::FindStatus s = resultOf(f.editor->findStatus());
            QCOMPARE(QPoint(s.count, s.current), expected.toPoint());
        }
    }

    // The fake returns both a value and an error. The result must be 0 and not 7, so an error
    // outweighs whatever value came with it.
    void failedScriptIsLoggedAndGivesTheDefault()
    {
        Fixture f;
        f.page->answer = [](const QString &, const QVariantMap &) {
            return EditorScriptResult{QVariant(7.0), QString("ReferenceError: velt is not defined")};
        };
        f.ready();
        // Must be announced before the call that logs it. The test also fails if the message never
        // comes, so this checks the logging as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg,
                             "Velt editor call failed: window.velt.replaceAll(r) — ReferenceError: velt is not defined");
        QCOMPARE(resultOf(f.editor->replaceAll("x")), 0);

        // The log keeps the first 60 characters of a script. This one has 118, so 35 characters up
        // to the comment's filling and 25 of the x's remain; the script above has 25 and is logged
        // whole.
        const QString longScript = "window.velt.setCalendarMarks(m) /* " + QString(80, 'x') + " */";
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Velt editor call failed: " + longScript.left(60) +
                                                      " — ReferenceError: velt is not defined"));
        // call() has no result type of its own, so its default is an invalid QVariant.
        QCOMPARE(resultOf(f.editor->call(longScript)), QVariant());
    }

    void stateMessages()
    {
        Fixture f;
        QList<EditorFormatState> raised;
        QObject::connect(f.editor.get(), &EditorBridge::formatStateChanged,
                         [&](const EditorFormatState &s) { raised << s; });

        // No ready message came first: reports from the page are handled before that too.
        f.editor->handleMessage(msg("state", {{"bold", true}, {"heading", 2.0}, {"linkHref", "https://a.example"}}));
        QCOMPARE(raised.size(), 1);
        QVERIFY(raised[0].bold);
        QCOMPARE(raised[0].heading, 2);
        // The state is both kept in the controller and sent with the signal, and the two must
        // agree.
        QCOMPARE(f.editor->formatState, raised[0]);

        f.editor->handleMessage(msg("state", {{"bold", true}, {"heading", 2.0}, {"linkHref", "https://a.example"}}));
        QCOMPARE(raised.size(), 1); // the same report again raises nothing

        f.editor->handleMessage(msg("state", {{"bold", true}, {"heading", 2.0}, {"linkHref", "https://b.example"}}));
        QCOMPARE(raised.size(), 2); // only the link target differs

        // A flag sent as text, and a missing heading, read as off.
        f.editor->handleMessage(msg("state", {{"bold", "true"}, {"italic", 1.0}, {"table", true}}));
        QCOMPARE(raised.size(), 3);
        QVERIFY(!raised[2].bold && !raised[2].italic && raised[2].table);
        // A report replaces the whole state. The heading was 2 and a link target was set before;
        // neither is carried over into a report that leaves them out.
        QCOMPARE(raised[2].heading, 0);
        QCOMPARE(raised[2].linkHref, QString());
    }

    // A message whose needed field is missing or has the wrong type raises nothing, just like one
    // of unknown type.
    void simpleMessages_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<QString>("raised"); // "callback:argument", or empty for nothing

        QTest::newRow("change") << msg("change", {{"markdown", "# Plan\n"}}) << "change:# Plan\n";
        // Passing this on as an empty text would look like a page whose content was deleted.
        QTest::newRow("change without markdown") << msg("change") << "";
        QTest::newRow("change with a number") << msg("change", {{"markdown", 3.0}}) << "";
        QTest::newRow("typing") << msg("typing") << "typing:";
        QTest::newRow("paragraph end") << msg("paragraphEnd") << "paragraphEnd:";
        QTest::newRow("blur") << msg("blur") << "blur:";
        QTest::newRow("open link") << msg("openLink", {{"href", "velt://page/42"}}) << "openLink:velt://page/42";
        QTest::newRow("open link without href") << msg("openLink") << "";
        QTest::newRow("open link with a number") << msg("openLink", {{"href", 1.0}}) << "";
        QTest::newRow("calendar chip") << msg("calendar", {{"id", "d3"}}) << "calendar:d3";
        QTest::newRow("unknown type") << msg("selfDestruct") << "";
        QTest::newRow("type is no string") << QVariantMap{{"type", 1.0}} << "";
        QTest::newRow("no type") << QVariantMap{{"markdown", "x"}} << "";
    }

    // All six signals write into one list that is compared as a whole, so a message that raises a
    // second signal or the wrong one fails too.
    void simpleMessages()
    {
        QFETCH(QVariantMap, message);
        QFETCH(QString, raised);
        Fixture f;
        QStringList seen;
        EditorController *e = f.editor.get();
        QObject::connect(e, &EditorBridge::changed, [&](const QString &md) { seen << "change:" + md; });
        QObject::connect(e, &EditorBridge::typing, [&] { seen << "typing:"; });
        QObject::connect(e, &EditorBridge::paragraphEnded, [&] { seen << "paragraphEnd:"; });
        QObject::connect(e, &EditorBridge::blurred, [&] { seen << "blur:"; });
        QObject::connect(e, &EditorBridge::linkActivated, [&](const QString &href) { seen << "openLink:" + href; });
        QObject::connect(e, &EditorBridge::calendarChipActivated, [&](const QString &id) { seen << "calendar:" + id; });
        f.ready();
        f.editor->handleMessage(message);
        // A link waits for the keys its click kept in the page.
        QTRY_COMPARE(seen, raised.isEmpty() ? QStringList() : QStringList{raised});
    }

    // Follows the version number through changes, a set and a reload. The controller keeps the
    // highest number heard and sends it along when it replaces the current match.
    void theNewestVersionHeardGoesWithReplaceCurrentUntilThePageLoadsAnew()
    {
        Fixture f;
        f.ready();
        QList<int> told;
        QObject::connect(f.editor.get(), &EditorBridge::changed, [&](const QString &, int version) { told << version; });
        f.editor->handleMessage(msg("change", {{"markdown", "a"}, {"version", 5.0}}));
        f.page->answer = [](const QString &, const QVariantMap &) { return EditorScriptResult{8.0, std::nullopt}; };
        // The answer to a set counts as a version heard, so the newest one goes from 5 to 8
        // without a change message.
        QCOMPARE(resultOf(f.editor->setContent("b", "velt://lib/", true, true)), 8);
        // Typing the page posted just before it set the text, heard after the set's answer: told as it is.
        f.editor->handleMessage(msg("change", {{"markdown", "c"}, {"version", 7.0}}));
        // A change whose version is no number still hands over its text.
        f.editor->handleMessage(msg("change", {{"markdown", "d"}, {"version", "9"}}));
        f.editor->handleMessage(msg("change", {{"markdown", "e"}}));
        // The 5 and the 7 are told as they came, though 7 is older than 8. The text "9" and the
        // missing version are both told as 8, the newest number known.
        QCOMPARE(told, (QList<int>{5, 7, 8, 8}));
        // The late 7 must not pull the number back, or the next replacement would go out with an
        // outdated version.
        QCOMPARE(f.editor->documentVersion(), 8);
        f.editor->replaceCurrent("dog");
        QCOMPARE(f.page->calls.last().script, QStringLiteral("window.velt.replaceCurrent(r, v)"));
        QCOMPARE(f.page->calls.last().args, (QVariantMap{{"r", "dog"}, {"v", 8}}));

        // The counter belongs to the loaded page. Kept across a reload, 8 would be ahead of
        // everything the new page reports at first.
        f.editor->contentProcessEnded();
        f.ready();
        QCOMPARE(f.editor->documentVersion(), 0); // the reloaded page counts from 0
    }

    // Neither signals nor the attachment callback are connected, and the messages must still be
    // taken without trouble.
    void messagesWithoutListenersTouchNothing()
    {
        Fixture f;
        // One payload carries the fields of all the types, so each message is complete and gets as
        // far as raising its signal.
        for (const char *type : {"change", "typing", "paragraphEnd", "blur", "openLink", "calendar"})
            f.editor->handleMessage(msg(type, {{"markdown", "x"}, {"href", "x"}, {"id", "x"}}));
        f.editor->handleMessage(msg("pasteImage", {{"data", "QUJD"}}));
        QVERIFY(f.page->calls.isEmpty());
    }

    // Rows cover how a name is chosen, which script a picture or a file leads to, and which data
    // is turned away before anything is stored.
    void handedOverData_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<QString>("storedName"); // "%stamp" stands for the time stamp; empty: nothing stored
        QTest::addColumn<QString>("script");
        QTest::addColumn<QVariantMap>("args");

        const QString data = QString::fromLatin1(QByteArray("picture bytes").toBase64());
        // "image.png" is treated as no name at all: the stored name is made from the time, and its
        // ending from the MIME type, here jpg for image/jpeg.
        QTest::newRow("browser's image.png named by its type")
            << msg("pasteImage", {{"data", data}, {"mime", "image/jpeg"}, {"name", "image.png"}})
            << "Pasted %stamp.jpg" << "window.velt.insertImage(src, alt)"
            << QVariantMap{{"src", "ref"}, {"alt", ""}};
        QTest::newRow("no type gives png") << msg("pasteImage", {{"data", data}, {"mime", ""}}) << "Pasted %stamp.png"
                                           << "window.velt.insertImage(src, alt)"
                                           << QVariantMap{{"src", "ref"}, {"alt", ""}};
        QTest::newRow("own name kept")
            << msg("pasteImage", {{"data", data}, {"mime", "image/png"}, {"name", "diagram.png"}}) << "diagram.png"
            << "window.velt.insertImage(src, alt)" << QVariantMap{{"src", "ref"}, {"alt", ""}};
        // A dropped file goes in as a link, even though a pasted picture with the same fields
        // would go in as an image. The link points to what the callback returned.
        QTest::newRow("dropped file links by name")
            << msg("dropFile", {{"data", data}, {"mime", "application/pdf"}, {"name", "report.pdf"}}) << "report.pdf"
            << "window.velt.insertLink(text, href)" << QVariantMap{{"text", "report.pdf"}, {"href", "ref"}};
        QTest::newRow("dropped file without a name")
            << msg("dropFile", {{"data", data}, {"mime", "application/pdf"}}) << "Pasted %stamp.pdf"
            << "window.velt.insertLink(text, href)"
            << QVariantMap{{"text", "Pasted %stamp.pdf"}, {"href", "ref"}};
        // The callback gets the name whole, with its folder; only the text shown in the link is
        // cut to the part after the last slash.
        QTest::newRow("link text is the last path piece")
            << msg("dropFile", {{"data", data}, {"name", "folder/inner.txt"}}) << "folder/inner.txt"
            << "window.velt.insertLink(text, href)" << QVariantMap{{"text", "inner.txt"}, {"href", "ref"}};
        // Data that cannot be decoded, is no string or is empty ends the handling before the
        // callback is asked.
        QTest::newRow("not Base64") << msg("pasteImage", {{"data", "%%% not base64 %%%"}, {"mime", "image/png"}})
                                    << "" << "" << QVariantMap{};
        QTest::newRow("data not a string") << msg("pasteImage", {{"data", 12.0}}) << "" << "" << QVariantMap{};
        QTest::newRow("empty data") << msg("dropFile", {{"data", ""}, {"name", "x.txt"}}) << "" << "" << QVariantMap{};
    }

    void handedOverData()
    {
        QFETCH(QVariantMap, message);
        QFETCH(QString, storedName);
        QFETCH(QString, script);
        QFETCH(QVariantMap, args);
        Fixture f;
        f.ready();
        QStringList stored;
        // Accepts only the exact bytes that were encoded in the data rows. A wrong decoding would
        // leave the list empty and fail the comparison below.
        f.editor->onAttachmentData = [&](const QByteArray &bytes, const QString &name,
                                         const QString &) -> std::optional<QString> {
            if (bytes != "picture bytes")
                return std::nullopt;
            stored << name;
            return QString("ref");
        };
        f.editor->handleMessage(message);

        // The clock has not moved since the message, so this is the very stamp the controller
        // used.
        const QString stamp = f.stamp();
        if (storedName.isEmpty()) {
            QVERIFY(stored.isEmpty());
            QVERIFY(f.page->calls.isEmpty());
            return;
        }
        QCOMPARE(stored, QStringList{QString(storedName).replace("%stamp", stamp)});
        QCOMPARE(f.page->calls.size(), 1);
        QCOMPARE(f.page->calls[0].script, script);
        // The link text of a nameless file holds the stamp as well, so the mark is replaced in the
        // arguments too.
        for (auto it = args.begin(); it != args.end(); ++it)
            it.value() = it.value().toString().replace("%stamp", stamp);
        QCOMPARE(f.page->calls[0].args, args);
    }

    // The callback refuses by returning no reference. Both ways in, the page's message and the
    // direct call, must then leave the page alone, and the direct call reports it with false.
    void refusedAttachmentInsertsNothing()
    {
        Fixture f;
        f.ready();
        f.editor->onAttachmentData = [](const QByteArray &, const QString &, const QString &) {
            return std::optional<QString>();
        };
        f.editor->handleMessage(msg("pasteImage", {{"data", "QUJD"}}));
        QVERIFY(!f.editor->handlePastedImage("png", "png"));
        QVERIFY(f.page->calls.isEmpty());
    }

    void pastedImage()
    {
        Fixture f;
        f.ready();
        QVERIFY(!f.editor->handlePastedImage("bytes", "png")); // nobody to store it
        QString name, mime;
        f.editor->onAttachmentData = [&](const QByteArray &, const QString &n, const QString &m) {
            name = n;
            mime = m;
            return std::optional<QString>("Meeting.assets/" + n);
        };
        QVERIFY(f.editor->handlePastedImage("bytes", "png"));
        // The name comes from the fixture's clock. The ending passed in serves twice, for the file
        // name and for the MIME type.
        QCOMPARE(name, "Pasted 2026-03-05 at 14.07.09.png");
        QCOMPARE(mime, QString("image/png"));
        QCOMPARE(f.page->calls.size(), 1);
        // The source is the reference that the callback returned, not the name it was given.
        QCOMPARE(f.page->calls[0].args, (QVariantMap{{"src", QString("Meeting.assets/" + name)}, {"alt", ""}}));
    }

    // The caret is placed at the drop point first, then one insertion follows another. Sent all at
    // once, they could reach the page's text in a different order than the files were dragged.
    void droppedFilesGoInInDragOrder()
    {
        Fixture f;
        f.ready();
        f.page->holdCalls = true; // each insertion waits for the page, like the real one
        f.editor->onAttachmentFile = [](const QString &path) -> std::optional<QString> {
            if (path.contains("locked"))
                return std::nullopt; // the copy failed; the model has said why
            return "Meeting.assets/" + QFileInfo(path).fileName();
        };
        // The result is true although one of the four files cannot be copied: a failed file is
        // skipped and the rest still go in.
        QVERIFY(f.editor->handleDroppedFiles({"/in/shot.png", "/in/locked.doc", "/in/report.pdf", "/in/Photo.JPG"},
                                             QPointF(30, 120)));

        QStringList order;
        // Goes on as long as the last answer brought out a new call. Four rounds are expected, the
        // caret and three files; the limit of 10 ends the loop should calls keep coming.
        for (int i = 0; i < 10 && f.page->calls.size() > order.size(); ++i) {
            // Answer the newest call; the next insertion goes out only after it.
            order << f.page->calls.last().script;
            // Two calls sent together would put the recorded calls ahead of the order list. In the
            // second round, for example, both must be 2.
            QCOMPARE(f.page->calls.size(), order.size());
            f.page->calls.last().done({});
        }
        QCOMPARE(order, (QStringList{"window.velt.placeCaret(x, y)", "window.velt.insertImage(src, alt)",
                                     "window.velt.insertLink(text, href)", "window.velt.insertImage(src, alt)"}));
        QCOMPARE(f.page->calls[0].args, (QVariantMap{{"x", 30.0}, {"y", 120.0}}));
        QCOMPARE(f.page->calls[1].args, (QVariantMap{{"src", "Meeting.assets/shot.png"}, {"alt", "shot"}}));
        QCOMPARE(f.page->calls[2].args, (QVariantMap{{"text", "report.pdf"}, {"href", "Meeting.assets/report.pdf"}}));
        // The ending is compared without regard to case, so .JPG is a picture and not a link. The
        // alternative text is the file name without its ending.
        QCOMPARE(f.page->calls[3].args, (QVariantMap{{"src", "Meeting.assets/Photo.JPG"}, {"alt", "Photo"}}));
    }

    void recoveryAfterTheContentProcessEnds()
    {
        Fixture f;
        QStringList events;
        // Writes down how many calls had gone out when the signal came, which shows the order of
        // the two.
        QObject::connect(f.editor.get(), &EditorBridge::recovered,
                         [&] { events << "recovered after " + QString::number(f.page->calls.size()) + " calls"; });
        f.ready();
        QVERIFY(events.isEmpty()); // the first ready is no recovery

        f.editor->contentProcessEnded();
        QVERIFY(!f.editor->isReady());
        QVERIFY(f.editor->isRecovering());
        // One load from the creation and one for the reload.
        QCOMPARE(f.page->loads.size(), 2); // reloaded at once the first time

        f.editor->insertMarkdown("held");
        QVERIFY(f.page->calls.isEmpty());
        f.ready();
        // The waiting call went out first, then the model heard of the recovery, once.
        QCOMPARE(events, QStringList{"recovered after 1 calls"});
        QVERIFY(!f.editor->isRecovering());
        // Further ready messages belong to no recovery, since the first one ended it.
        f.ready();
        f.ready();
        QCOMPARE(events.size(), 1);
    }

    // A flush waits for the page to hand over its text, and a page that has ended can no longer do
    // so. Left open, the future would hold up whoever waits for it.
    void aFlushOnAPageWhoseProcessEndedAnswersAtOnce()
    {
        Fixture f;
        f.ready();
        f.page->holdCalls = true;
        QFuture<void> inFlight = f.editor->flush();
        QVERIFY(!inFlight.isFinished());

        f.editor->contentProcessEnded();
        QVERIFY(inFlight.isFinished());
        // While the page reloads there is nothing to wait for either.
        QVERIFY(f.editor->flush().isFinished());
        // The dead page's late answer changes nothing.
        f.page->calls.first().done({});
        QVERIFY(inFlight.isFinished());

        // Other calls still wait for the reloaded page.
        QFuture<void> held = f.editor->insertMarkdown("held");
        QVERIFY(!held.isFinished());
    }

    // The first end is answered with a reload at once. Each further end without a good run in
    // between waits longer, and the status line names the pause.
    void pageThatKeepsCrashingIsReloadedWithGrowingPauses()
    {
        Fixture f;
        QStringList status;
        f.editor->onStatus = [&](const QString &s) { status << s; };
        f.ready();

        f.editor->contentProcessEnded(); // a one-off: reload at once, no message
        QCOMPARE(f.page->loads.size(), 2);
        QVERIFY(status.isEmpty());

        // The pause doubles from 1 to 16 seconds; the next step would be 32 but is held at 30, and
        // it stays there.
        const QList<int> expectedSeconds = {1, 2, 4, 8, 16, 30, 30};
        for (int seconds : expectedSeconds) {
            const qsizetype loads = f.page->loads.size();
            f.editor->contentProcessEnded(); // the reload crashed again before it was ready
            QCOMPARE(f.page->loads.size(), loads);
            // Stops one millisecond short, at 7999 for the pause of 8 seconds, to show that the
            // reload does not come early. The last millisecond then brings exactly one load.
            f.clock.advance(std::chrono::milliseconds(seconds * 1000 - 1));
            QCOMPARE(f.page->loads.size(), loads);
            f.clock.advance(1ms);
            QCOMPARE(f.page->loads.size(), loads + 1);
        }
        // The first pause is worded in the singular.
        QCOMPARE(status.first(), QString("Velt's editor stopped unexpectedly again. Velt will reload it in 1 second."));
        QCOMPARE(status.last(), QString("Velt's editor stopped unexpectedly again. Velt will reload it in 30 seconds."));

        // Ready but ending again soon after still counts as crashing.
        f.ready();
        // Five seconds of running are too few to end the series, so a ready message alone does not
        // reset the pauses.
        f.clock.advance(5s);
        const qsizetype loads = f.page->loads.size();
        f.editor->contentProcessEnded();
        QCOMPARE(f.page->loads.size(), loads);

        // A page that then runs well for a while gets its next reload at once.
        f.clock.advance(30s);
        f.ready();
        f.clock.advance(31s);
        f.editor->contentProcessEnded();
        // Two loads since the count was taken: the delayed one, which fell due within the 30
        // seconds, and the immediate one after a run of 31 seconds.
        QCOMPARE(f.page->loads.size(), loads + 2);
    }

    // The page itself does not know that it is read-only, so the controller has to tell it after
    // every load.
    void readOnlyAtCreation()
    {
        Fixture f(true);
        QVERIFY(f.editor->isReadOnly()); // in step with what the page is told
        f.ready();
        // Nobody asked for this call: the ready message alone brings it out.
        QCOMPARE(f.page->scripts(), QStringList{"window.velt.setReadOnly(flag)"});
        QCOMPARE(f.page->calls[0].args, (QVariantMap{{"flag", true}}));

        // A reloaded page starts editable: it is made read-only again before the waiting calls reach it.
        f.editor->contentProcessEnded();
        f.editor->insertMarkdown("x");
        f.ready();
        // Leaves out the script from the first load. The flag must come before the waiting
        // insertion, so that the page is in its proper mode when that arrives.
        QCOMPARE(f.page->scripts().mid(1), (QStringList{"window.velt.setReadOnly(flag)", "window.velt.insertMarkdown(md)"}));
        QCOMPARE(f.page->calls[1].args, (QVariantMap{{"flag", true}}));

        f.editor->setReadOnly(false);
        QVERIFY(!f.editor->isReadOnly());
        QCOMPARE(f.page->calls.last().args, (QVariantMap{{"flag", false}}));
    }

    // A row tells whether the frame may load the address, and which address, if there is one, is
    // passed on as an activated link. Clicked links are handed on and not loaded, so the editor
    // stays in its frame.
    void navigation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("userLink");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("opened");

        QTest::newRow("the editor page") << "velt://app/editor.html" << false << true << true << "";
        QTest::newRow("the editor page with a fragment") << "velt://app/editor.html#top" << false << true << true << "";
        QTest::newRow("velt file in a frame") << "velt://lib/Notes/a.pdf" << false << false << true << "";
        QTest::newRow("about:blank in a frame") << "about:blank" << false << false << true << "";
        // The address is passed on in encoded form, with the space as %20.
        QTest::newRow("web link clicked") << "https://example.com/a?b=c d" << true << true << false
                                          << "https://example.com/a?b=c%20d";
        // The same kind of address without a click is neither loaded nor opened: a script cannot
        // send the user to a site.
        QTest::newRow("web load by script") << "https://example.com/" << false << true << false << "";
        QTest::newRow("page link clicked in the main frame")
            << "velt://page/6F1C" << true << true << false << "velt://page/6F1C";
        // Allowed in an inner frame, as above, but here it would take the place of the editor
        // page.
        QTest::newRow("file in the main frame by script") << "velt://lib/Notes/a.pdf" << false << true << false << "";
        QTest::newRow("about:blank in the main frame") << "about:blank" << false << true << false << "";
        QTest::newRow("mail link clicked in a frame") << "mailto:a@b.example" << true << false << false
                                                      << "mailto:a@b.example";
    }

    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, userLink);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        QFETCH(QString, opened);
        Fixture f;
        QStringList links;
        QObject::connect(f.editor.get(), &EditorBridge::linkActivated, [&](const QString &href) { links << href; });
        QCOMPARE(f.editor->decideNavigation(QUrl(url), userLink, mainFrame), allowed);
        QCOMPARE(links, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    void stampFormat()
    {
        // The stamp becomes part of file names, and a colon between the numbers would not be
        // allowed in one on Windows.
        QCOMPARE(EditorController::stamp(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))),
                 QString("2026-03-05 at 14.07.09"));
    }

    // Only Ctrl with V and no other modifier is taken. Even the keypad flag makes a difference, so
    // the modifiers are compared as a whole and not tested for Ctrl alone.
    void pasteKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("intercepted");
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Alt+V") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::AltModifier) << false;
        QTest::newRow("Ctrl+Meta+V") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::MetaModifier) << false;
        QTest::newRow("Ctrl+V on the keypad") << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::KeypadModifier)
                                              << false;
        QTest::newRow("V") << int(Qt::Key_V) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << false;
    }

    void pasteKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, intercepted);
        QCOMPARE(EditorWebView::isImagePasteKey(key, Qt::KeyboardModifiers(modifiers)), intercepted);
    }

    // Follows the order in which clipboard content is judged: text or HTML keeps a picture from
    // being used, PNG data is passed on, and other formats are converted if they can be read.
    void clipboardPicture()
    {
        // The uneven size of 4 by 3 makes the picture recognisable after its conversion.
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "BMP"));

        QMimeData textAndImage;
        textAndImage.setText("caption");
        textAndImage.setData("image/png", "PNGDATA");
        QVERIFY(!EditorWebView::pastedImagePNG(&textAndImage)); // text wins

        QMimeData html;
        html.setHtml("<b>x</b>");
        html.setData("image/png", "PNGDATA");
        QVERIFY(!EditorWebView::pastedImagePNG(&html));

        QMimeData png;
        png.setData("image/png", "PNGDATA");
        // These bytes are no real picture, so getting them back shows that PNG data is handed on
        // without being decoded.
        QCOMPARE(EditorWebView::pastedImagePNG(&png).value_or(""), QByteArray("PNGDATA"));

        QMimeData other; // another picture format is converted to PNG
        other.setData("image/bmp", bmp);
        const auto converted = EditorWebView::pastedImagePNG(&other);
        QVERIFY(converted);
        // PNG data begins with the byte 0x89 followed by the letters PNG. The escape ends before
        // the P, which is no hexadecimal digit.
        QVERIFY(converted->startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(*converted).size(), QSize(4, 3));

        QMimeData broken;
        // Data that cannot be read as a picture gives no result at all, so the caller never gets
        // an empty or broken file to store.
        broken.setData("image/tiff", "not a picture");
        QVERIFY(!EditorWebView::pastedImagePNG(&broken));
    }
};

// Runs without a GUI application. The fake host needs no window, and QImage, unlike QPixmap, works
// without one.
QTEST_GUILESS_MAIN(TestEditorController)
#include "tst_editorcontroller.moc"
