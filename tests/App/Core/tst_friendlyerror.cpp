/*
 * Checks that failures from file writes, network requests and the store come out as one plain
 * sentence for the user. The table tests hand an error, or a bare error number or network code, to
 * FriendlyError and compare the sentence. The later tests go through Messages, which shows that
 * sentence and keeps the technical text as details. The last one makes a real SafeWrite::write
 * fail through replaced file calls, so the whole path from the system call to the shown message is
 * covered.
 */
#include "App/Core/FriendlyError.h"
#include "App/Core/Messages.h"
#include "Net/HTTPTransport.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"
#include "Support/FailingCalls.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

using ErrorPtr = std::shared_ptr<std::exception>;
// QTest columns store and fetch their values through Qt's meta-type system, so the pointer type
// has to be declared to it.
Q_DECLARE_METATYPE(ErrorPtr)

namespace {
// Shared by the rows for a full disk, a used-up quota and a folder that can't be made, so a change
// of wording is made once.
const QString kDiskFull = QStringLiteral("The disk is full. Free up some space, then try again.");
// The sentences show just the last part of this path, “Plan.md”, while the details of a reported
// failure carry it whole.
const QString kPlan = QStringLiteral("/home/a/Notes/Work/Plan.md");

// The call name is "write" even for the open and rename kinds; the expected sentences in the table
// don't mention it.
ErrorPtr writeFailure(SafeWrite::Failure::Kind kind, int errorNumber, const QString &path = kPlan)
{
    return std::make_shared<SafeWrite::Failure>(kind, path, errorNumber, "write");
}

// Neither the host nor "Connection refused" appears in the expected sentences, so a row passes
// only if the wording comes from the kind and not from these texts.
ErrorPtr networkFailure(HTTPTransport::Failure::Kind kind)
{
    return std::make_shared<HTTPTransport::Failure>(kind, QStringLiteral("Velt couldn't connect to example.org."),
                                                    QStringLiteral("Connection refused"));
}
} // namespace

// No test here shares state with another: the errors, the Messages and the temporary folder are
// made anew inside the functions that use them.
class TestFriendlyError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFailureOnTheMainRoadReadsAsOnePlainSentence_data()
    {
        using Kind = SafeWrite::Failure::Kind;
        using Net = HTTPTransport::Failure::Kind;
        QTest::addColumn<ErrorPtr>("error");
        QTest::addColumn<std::optional<QString>>("service");
        QTest::addColumn<QString>("expected");
        // With no service name the network sentences say "the server".
        const std::optional<QString> none;
        QTest::newRow("a full disk") << writeFailure(Kind::write, ENOSPC) << none << kDiskFull;
        // EDQUOT is a different number from ENOSPC but has the same remedy for the user, so both
        // must give the same sentence.
        QTest::newRow("a used-up disk quota") << writeFailure(Kind::write, EDQUOT) << none << kDiskFull;
        QTest::newRow("no permission")
            << writeFailure(Kind::open, EACCES) << none
            << "Velt isn't allowed to change “Plan.md”. Check its permissions in the file manager, then try again.";
        // EPERM on rename reads the same as EACCES on open: the permission sentence depends on
        // neither which of the two numbers came nor which step met it.
        QTest::newRow("an operation not permitted")
            << writeFailure(Kind::rename, EPERM) << none
            << "Velt isn't allowed to change “Plan.md”. Check its permissions in the file manager, then try again.";
        QTest::newRow("a read-only disk")
            << writeFailure(Kind::open, EROFS) << none
            << "The disk holding “Plan.md” is read-only, so Velt can't save there.";
        QTest::newRow("a missing file on rename")
            << writeFailure(Kind::rename, ENOENT) << none
            << "“Plan.md” couldn't be found. It may have been moved or deleted.";
        QTest::newRow("another error number keeps the system's reason")
            << writeFailure(Kind::write, EIO) << none
            << "Velt couldn't change “Plan.md”: the disk reported a read or write error.";
        // The error number is 0 here, so the sentence has to come from the kind alone.
        QTest::newRow("a read-only page")
            << writeFailure(Kind::readOnly, 0) << none
            << "This page is read-only, so your changes weren't saved. Copy your text before closing.";
        // Kind and number match the row above and the path alone differs: “Plan.md” gets the
        // sentence about a page and unsaved text, “.section.yaml” the one about a file.
        QTest::newRow("a read-only folder file")
            << writeFailure(Kind::readOnly, 0, QStringLiteral("/home/a/Notes/Work/.section.yaml")) << none
            << "“.section.yaml” is read-only, so it wasn't changed.";
        // The explicit ErrorPtr is needed because QTest checks a value's type against its column,
        // and a shared_ptr<FileError> is another type. The same holds for the two rows below that
        // build their error in place.
        QTest::newRow("a folder that can't be made on a full disk")
            << ErrorPtr(std::make_shared<FileError>(FileError::Operation::createFolder, QStringLiteral("/n/Work"), ENOSPC))
            << none << kDiskFull;
        QTest::newRow("an unreachable server")
            << networkFailure(Net::cannotConnect) << none
            << "Couldn't reach the server. If you use a VPN, try disconnecting it, then try again.";
        QTest::newRow("a timed-out service")
            << networkFailure(Net::timedOut) << std::optional<QString>(QStringLiteral("Microsoft"))
            << "Couldn't reach Microsoft. If you use a VPN, try disconnecting it, then try again.";
        // Something did answer here, so the advice is to check the connection and not the VPN,
        // unlike the two rows above.
        QTest::newRow("a reply that isn't HTTP")
            << networkFailure(Net::badServerResponse) << std::optional<QString>(QStringLiteral("Microsoft"))
            << "Couldn't reach Microsoft. Check your internet connection, then try again.";
        QTest::newRow("one of our own errors keeps its sentence")
            << ErrorPtr(std::make_shared<LibraryStore::StoreError>(LibraryStore::StoreError::notFound(QStringLiteral("“Plan”"))))
            << none << "“Plan” no longer exists on disk.";
        // An exception of no type known to the program has nothing to translate, so its what()
        // text passes through unchanged.
        QTest::newRow("a plain exception keeps its text")
            << ErrorPtr(std::make_shared<std::runtime_error>("Velt ran out of memory.")) << none
            << "Velt ran out of memory.";
    }
    void everyFailureOnTheMainRoadReadsAsOnePlainSentence()
    {
        QFETCH(ErrorPtr, error);
        QFETCH(std::optional<QString>, service);
        QFETCH(QString, expected);
        // The pointer is typed as std::exception, but dereferencing it gives a reference to the
        // real object, so message() can still tell the failure types apart.
        QCOMPARE(FriendlyError::message(*error, service), expected);
    }

    void networkErrorsTellOfflineFromUnreachable_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<std::optional<QString>>("service");
        QTest::addColumn<QString>("expected");
        const QString offline = QStringLiteral("You're offline. Check your internet connection, then try again.");
        // A service name is given and yet missing from the expected sentence: being offline is the
        // user's side of the connection, whichever service was asked.
        QTest::newRow("offline, whatever the service")
            << QNetworkReply::TemporaryNetworkFailureError << std::optional<QString>(QStringLiteral("Microsoft")) << offline;
        QTest::newRow("the session failed") << QNetworkReply::NetworkSessionFailedError << std::optional<QString>() << offline;
        QTest::newRow("a host not found")
            << QNetworkReply::HostNotFoundError << std::optional<QString>()
            << "Couldn't reach the server. If you use a VPN, try disconnecting it, then try again.";
        QTest::newRow("a failed handshake")
            << QNetworkReply::SslHandshakeFailedError << std::optional<QString>(QStringLiteral("Microsoft"))
            << "Couldn't reach Microsoft. If you use a VPN, try disconnecting it, then try again.";
        // A server error means the host was reached, so it gets the connection advice, as the
        // reply that isn't HTTP does in the table above.
        QTest::newRow("a server error")
            << QNetworkReply::InternalServerError << std::optional<QString>()
            << "Couldn't reach the server. Check your internet connection, then try again.";
    }
    void networkErrorsTellOfflineFromUnreachable()
    {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(std::optional<QString>, service);
        QFETCH(QString, expected);
        QCOMPARE(FriendlyError::forNetwork(error, service), expected);
    }

    // Without a path, "The file" stands where the quoted name would be, and the read-only sentence
    // drops its "holding …" part instead of leaving a gap.
    void aFileErrorWithoutAPathSaysTheFile()
    {
        QCOMPARE(FriendlyError::forErrorNumber(ENOENT),
                 QStringLiteral("The file couldn't be found. It may have been moved or deleted."));
        QCOMPARE(FriendlyError::forErrorNumber(EROFS), QStringLiteral("The disk is read-only, so Velt can't save there."));
    }

    void aReportedWriteFailureShowsThePlainSentenceWithTheCallInItsDetails()
    {
        Messages messages;
        messages.report(SafeWrite::Failure(SafeWrite::Failure::Kind::write, kPlan, ENOSPC, "write"));
        QCOMPARE(messages.errorMessage(), std::optional<QString>(kDiskFull));
        // QVERIFY leaves the function when it fails, so the two lines below don't dereference an
        // empty optional.
        QVERIFY(messages.errorDetails());
        QVERIFY(messages.errorDetails()->contains(QStringLiteral("write")));
        QVERIFY(messages.errorDetails()->contains(kPlan));
    }

    void aReportedNetworkFailureKeepsItsSentenceAndDetailsForTheAlert()
    {
        Messages messages;
        const HTTPTransport::Failure failure(HTTPTransport::Failure::Kind::cannotConnect,
                                             QStringLiteral("Velt couldn't connect to example.org."),
                                             QStringLiteral("GET https://example.org/v1: Connection refused"));
        // Reported as the VeltError it reaches the model as, through a future's exception.
        messages.report(static_cast<const VeltError &>(failure));
        QCOMPARE(messages.errorMessage(),
                 std::optional<QString>("Couldn't reach the server. If you use a VPN, try disconnecting it, then try again."));
        // The details join the failure's own message and its technical text with a line break, in
        // that order. The host and the request appear here and not in the sentence above.
        QCOMPARE(messages.errorDetails(),
                 std::optional<QString>("Velt couldn't connect to example.org.\nGET https://example.org/v1: Connection refused"));
    }

    // The three numbers are what the replaced access, write and rename calls fail with; 0 lets a
    // call through. So ENOENT in the last column means that the access check and the write
    // succeeded first.
    void aRealPageWriteThatFailsIsReportedInItsPlainSentence_data()
    {
        QTest::addColumn<int>("accessError");
        QTest::addColumn<int>("writeError");
        QTest::addColumn<int>("renameError");
        QTest::addColumn<QString>("expected");
        // EACCES from the access check gives the read-only page sentence, while EACCES from
        // opening the file gives the permission sentence in the first table.
        QTest::newRow("a read-only page") << EACCES << 0 << 0
                                          << "This page is read-only, so your changes weren't saved. Copy your text before closing.";
        QTest::newRow("a full disk") << 0 << ENOSPC << 0 << kDiskFull;
        QTest::newRow("a used-up quota") << 0 << EDQUOT << 0 << kDiskFull;
        QTest::newRow("a folder gone before the rename")
            << 0 << 0 << ENOENT << "“Plan.md” couldn't be found. It may have been moved or deleted.";
    }
    void aRealPageWriteThatFailsIsReportedInItsPlainSentence()
    {
        QFETCH(int, accessError);
        QFETCH(int, writeError);
        QFETCH(int, renameError);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("Plan.md"));
        // Written before any call is replaced, so it succeeds and leaves the "old" text that the
        // last check looks for.
        SafeWrite::write(QStringLiteral("old"), page);
        // Declared outside the try block so that it outlives the guard that uses it.
        FailingCalls calls;
        calls.accessError = accessError;
        calls.writeError = writeError;
        calls.renameError = renameError;
        Messages messages;
        try {
            // The guard ends as the exception leaves the try block, before the catch body runs, so
            // the reporting and the file read below use the real calls again.
            FileOps::ScopedCalls guard(calls);
            SafeWrite::write(QStringLiteral("new"), page);
            QFAIL("The write went through.");
        } catch (const VeltError &error) {
            messages.report(error);
        }
        QCOMPARE(messages.errorMessage(), std::optional<QString>(expected));
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Wherever the write failed, at the access check, the write or the rename, the page must
        // still hold its old text in full.
        QCOMPARE(file.readAll(), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestFriendlyError)
#include "tst_friendlyerror.moc"
