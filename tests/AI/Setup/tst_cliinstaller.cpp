/*
 * Runs whole Codex installs through CLIInstaller against a local stub release and real tar
 * archives, and checks how it reads the connector's output for sign-in pages, code prompts and
 * refusals. A test publishes an archive on an InstallRig and then calls install(), which gives
 * back the installed path or the failure's sentence. The rig records downloads and progress on the
 * way, and afterwards the test inspects the bin folder and the temp folder. Because initTestCase
 * moves the temp folder first, a work folder found there was left by an install of this run.
 */
#include "AI/Setup/CLIInstaller.h"
#include "Net/HTTPTransport.h"
#include "Platform/FileOps.h"
#include "Support/GraphStub.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// The release asset's name, the program inside the archive and the machine check all use this one
// value, so the installs fit whatever computer runs the tests.
const QString kArch = QSysInfo::currentCpuArchitecture();

// Cuts the seven characters of ".tar.gz": "codex-x86_64-unknown-linux-musl.tar.gz" becomes
// "codex-x86_64-unknown-linux-musl", the name the program must have inside the archive.
QString programName() { return CLIInstaller::archiveName(kArch).chopped(7); }

// A gzip'd tar made by the system's tar from a folder holding what `fill` puts there.
QByteArray archiveOf(const std::function<void(const QString &folder)> &fill, const QStringList &options = {})
{
    QTemporaryDir work;
    // The content gets its own subfolder, so the archive written next to it doesn't become a
    // member of itself.
    const QString inside = work.filePath("in");
    QDir().mkpath(inside);
    fill(inside);
    QProcess tar;
    // With -C and "." the members are named relative to the folder, such as "./escape". The
    // --transform pattern used further down relies on that leading "./".
    tar.start("/usr/bin/tar", QStringList{"-czf", work.filePath("a.tar.gz"), "-C", inside} + options + QStringList{"."});
    tar.waitForFinished();
    QFile made(work.filePath("a.tar.gz"));
    made.open(QIODevice::ReadOnly);
    // The bytes have to be read before returning, because the temporary folder is deleted with
    // `work`.
    return made.readAll();
}

// Copies a real program but strips its execute permission, so an installed file that can be
// executed got that permission from the installer, not from the archive.
void copyOfTrue(const QString &to)
{
    QFile::copy("/bin/true", to);
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Fails the rename that would put a program in place under the name "codex".
class FailingPlacement : public FileOps::Calls {
public:
    // Only a target ending in "/codex" fails, and every other rename goes through to the real
    // call. errno is set because callers of rename() read the reason from there.
    int rename(const char *from, const char *to) override
    {
        if (QByteArray(to).endsWith("/codex")) {
            errno = EACCES;
            return -1;
        }
        return FileOps::Calls::rename(from, to);
    }
};

// One install's surroundings: a throwaway home, the stub release and what the fake download saw. A
// rig can install more than once, and `downloads` and `progress` then keep growing.
struct InstallRig {
    QTemporaryDir home;
    GraphStub release;
    NetworkTransport http;
    QHash<QString, QByteArray> served; // download path → body
    QList<QUrl> downloads;
    // Above zero, the fake download makes a file of this length instead of writing the served
    // bytes, and reports no progress.
    qint64 sparseBytes = 0;
    QList<std::tuple<double, qint64, qint64>> progress;

    QString bin() const { return home.filePath(".local/bin"); }

    // Replaces just the download and the lookup of the program. Running commands and checking the
    // program use SetupServices' own functions. The two lambdas hold `this`, so the rig must
    // outlive any installer given these services.
    SetupServices services()
    {
        SetupServices s;
        s.http = &http;
        s.arch = kArch;
        s.home = home.path();
        CLIHost host = CLIHost::current();
        host.supportFolder = home.filePath("support");
        s.run = SetupServices::runner(host);
        s.isSignedBy = SetupServices::machineCheck(kArch);
        // Looks only in the rig's own bin folder, so a codex installed on the computer running the
        // tests can't change a result.
        s.locate = [this](AIProviderKind) -> std::optional<QString> {
            const QString path = bin() + "/codex";
            return QFileInfo(path).isExecutable() ? std::optional(path) : std::nullopt;
        };
        // Serves by the path of the address and ignores its host. A path that was never published
        // gives an empty file, since QHash::value() falls back to empty bytes.
        s.download = [this](const QUrl &url, const QString &to, std::function<void(qint64, qint64)> onProgress) {
            downloads.append(url);
            QFile file(to);
            file.open(QIODevice::WriteOnly);
            if (sparseBytes > 0) {
                // resize() extends the file without writing data, so on file systems with sparse
                // files a gigabyte costs almost no space or time.
                file.resize(sparseBytes);
            } else {
                file.write(served.value(url.path()));
                // -1 stands for an unknown total, which leaves the installer to find the size
                // elsewhere.
                onProgress(file.size(), -1);
            }
            // The future is already finished when it is returned, and `file` is closed on leaving
            // the lambda, so the bytes are on disk before the installer goes on.
            return QtFuture::makeReadyFuture();
        };
        return s;
    }
    // github.com is allowed here, so a plain http address on it can be refused only for its
    // scheme, while the foreign host fails on its name.
    ConnectorHosts hosts() const { return {release.base(), {"127.0.0.1", "github.com"}}; }

    // The release lists the archive at `url` with `digest` (of the served bytes when empty).
    void publish(const QByteArray &archive, const QString &url = {}, const QString &digest = {}, qint64 size = 0)
    {
        served.insert("/codex.tar.gz", archive);
        QJsonObject asset{{"name", CLIInstaller::archiveName(kArch)},
                          {"browser_download_url", url.isEmpty() ? release.address("/codex.tar.gz") : url},
                          {"digest", digest.isEmpty() ? "sha256:" + digestOf(archive) : digest}};
        // The size is left out unless a test gives one, so by default the release says nothing
        // about the archive's length.
        if (size > 0)
            asset.insert("size", size);
        // The first asset has another name and neither address nor digest. The installer must pass
        // over it and pick the archive by name.
        release.script("/repos/openai/codex/releases/latest",
                       {GraphStub::Reply::json(QJsonObject{{"assets", QJsonArray{QJsonObject{{"name", "other"}}, asset}}})});
    }

    // The install's outcome: the path, or the sentence of its failure.
    QString install()
    {
        // The installer is a local that lives until install() returns, so it is still there while
        // the future is being waited for.
        CLIInstaller installer(services(), hosts());
        QFuture<QString> done = installer.installCodex(
            [this](double f, qint64 got, qint64 total) { progress.append({f, got, total}); });
        // qWaitFor keeps the event loop turning, which the network replies need in order to
        // arrive. After 20 seconds the text below is returned, so the caller's compare fails and
        // shows it.
        if (!QTest::qWaitFor([&] { return done.isFinished(); }, 20000))
            return "never finished";
        try {
            // result() throws the exception stored in a failed future again, which is how a
            // VeltError reaches the catch below.
            return done.result();
        } catch (const VeltError &error) {
            return error.sentence();
        }
    }

    // Hidden folders are listed as well, so a leftover can't go unnoticed for having a dot in
    // front. The result means something only after initTestCase has moved the temp folder.
    static QStringList workFolders()
    {
        return QDir(QDir::tempPath()).entryList({"velt-codex-*"}, QDir::Dirs | QDir::Hidden);
    }
};

QByteArray goodArchive()
{
    return archiveOf([](const QString &in) { copyOfTrue(in + '/' + programName()); });
}

} // namespace

class TestCLIInstaller : public QObject {
    Q_OBJECT
    QTemporaryDir m_temp;

private slots:
    // QtTest calls this once before the first test. On Unix QDir::tempPath() follows TMPDIR, so
    // the rigs' homes and archiveOf's folders land here too, and all of it is deleted with m_temp.
    void initTestCase()
    {
        // Every work folder lands here, so a leftover one is this test's own.
        qputenv("TMPDIR", m_temp.path().toUtf8());
    }

    void theArchiveNamesThisProcessorTheLinuxWay_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("name");
        QTest::newRow("Intel") << "x86_64" << "codex-x86_64-unknown-linux-musl.tar.gz";
        // Qt reports "arm64" where the release's file names say "aarch64", while "x86_64" is the
        // same in both.
        QTest::newRow("ARM") << "arm64" << "codex-aarch64-unknown-linux-musl.tar.gz";
    }
    void theArchiveNamesThisProcessorTheLinuxWay()
    {
        QFETCH(QString, arch);
        QFETCH(QString, name);
        QCOMPARE(CLIInstaller::archiveName(arch), name);
    }

    void theSignInPageIsTheAddressThatReadsLikeASignIn_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("url");
        // Both addresses are https and the help page comes first, so simply taking the first match
        // would fail this row.
        QTest::newRow("help page first") << "Help: https://help.example.com/codex\nOpen https://auth.example.com/oauth/authorize?x=1 now"
                                         << "https://auth.example.com/oauth/authorize?x=1";
        // A lone https address is accepted even though nothing in it reads like a sign-in.
        QTest::newRow("only one") << "See https://example.com/start" << "https://example.com/start";
        QTest::newRow("ends before a parenthesis") << "(https://auth.example.com/oauth)" << "https://auth.example.com/oauth";
        // The connector's own plain http address on localhost must not be taken for the page to
        // open.
        QTest::newRow("no address") << "Starting local login server on http://localhost:1455" << "";
    }
    void theSignInPageIsTheAddressThatReadsLikeASignIn()
    {
        QFETCH(QString, output);
        QFETCH(QString, url);
        // A missing address becomes an empty QUrl, whose text is the empty string the last row
        // expects.
        QCOMPARE(CLIInstaller::signInURL(output).value_or(QUrl()).toString(), url);
    }

    void aCodeIsAskedForOnlyInThoseWords_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("asks");
        QTest::newRow("enter code, any case") << "Please ENTER CODE below" << true;
        QTest::newRow("paste the code") << "paste the code from your browser" << true;
        QTest::newRow("authorization code") << "Authorization code:" << true;
        // The words have to stand next to each other, so a word between them means no code is
        // asked for.
        QTest::newRow("a word between") << "enter your code" << false;
    }
    void aCodeIsAskedForOnlyInThoseWords()
    {
        QFETCH(QString, output);
        QFETCH(bool, asks);
        QCOMPARE(CLIInstaller::wantsCode(output), asks);
    }

    void aWorkAccountRefusalNeedsAnAccountWordAndARefusalWord_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("refused");
        QTest::newRow("organization disabled") << "Your Organization has disabled Codex" << true;
        // This row and the next each hold one of the two kinds of word, which isn't enough alone.
        QTest::newRow("only denied") << "Access denied" << false;
        QTest::newRow("only organization") << "Signed in to your organization" << false;
    }
    void aWorkAccountRefusalNeedsAnAccountWordAndARefusalWord()
    {
        QFETCH(QString, output);
        QFETCH(bool, refused);
        QCOMPARE(CLIInstaller::isWorkAccountRefusal(output), refused);
    }

    void anInstallEndsAsTheReleaseAndArchiveSayAndLeavesNoWorkFolder_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("url");       // empty: the stub's own address
        QTest::addColumn<QString>("digest");    // empty: the archive's, "UPPER": the archive's in upper case
        QTest::addColumn<QString>("sentence");  // empty: installed
        QTest::addColumn<bool>("downloaded");

        const QByteArray good = goodArchive();
        // An archive listed at an address that isn't accepted ends in the same sentence as a
        // release without the archive, and nothing is downloaded.
        const QString noArchive = "The latest Codex release has no " + CLIInstaller::archiveName(kArch) + ".";
        const QString noChecksum = "The Codex release doesn't publish a checksum, so Velt can't check the download.";
        QTest::newRow("good digest") << good << "" << "" << "" << true;
        QTest::newRow("upper-case digest") << good << "" << "UPPER" << "" << true;
        QTest::newRow("plain http") << good << "http://github.com/codex.tar.gz" << "" << noArchive << false;
        QTest::newRow("foreign host") << good << "https://downloads.example.com/codex.tar.gz" << "" << noArchive << false;
        // The test turns "none" into "md5:abc", because an empty digest would make publish() fill
        // in the right one. The release thus has a digest, but not a SHA-256 one.
        QTest::newRow("no digest") << good << "" << "none" << noChecksum << false;
        QTest::newRow("another algorithm") << good << "" << "sha512:" + QString(128, 'a') << noChecksum << false;
        // The digest has the right form, 64 hex digits, so the mismatch shows only after the
        // download.
        QTest::newRow("wrong digest") << good << "" << "sha256:" + QString(64, 'a')
                                      << "The downloaded file's SHA-256 checksum didn't match the published one." << true;
        // In this row and those after it the digest is that of the archive itself, so the checksum
        // passes and the refusal comes from what is inside.
        QTest::newRow("no program") << archiveOf([](const QString &in) { copyOfTrue(in + "/README"); }) << "" << ""
                                    << "Couldn't unpack the Codex download: " << true;
        // The name is right and the link leads to a real program, yet only a regular file in the
        // archive will do.
        QTest::newRow("symlinked program")
            << archiveOf([](const QString &in) { QFile::link("/bin/true", in + '/' + programName()); }) << "" << ""
            << "Couldn't unpack the Codex download: " << true;
        // tar renames "./escape" to "../escape" while packing. The program next to it is good, so
        // the stray member alone must stop the install.
        QTest::newRow("a member outside its folder")
            << archiveOf([](const QString &in) { copyOfTrue(in + '/' + programName()); QFile::copy("/bin/true", in + "/escape"); },
                         {"--transform", "s,^\\./escape,../escape,"})
            << "" << "" << "Couldn't unpack the Codex download: it holds a file outside its folder." << true;
        // The script has the expected name and unpacks well, so it gets as far as the check of the
        // program itself.
        QTest::newRow("not a program for this computer") << archiveOf([](const QString &in) {
            QFile script(in + '/' + programName());
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\necho hi\n");
        }) << "" << "" << "The downloaded program isn't one this computer can run." << true;
    }
    void anInstallEndsAsTheReleaseAndArchiveSayAndLeavesNoWorkFolder()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, url);
        QFETCH(QString, digest);
        QFETCH(QString, sentence);
        QFETCH(bool, downloaded);
        InstallRig rig;
        // Only the hex digits go to upper case and the "sha256:" prefix stays, so the row tests
        // that digits compare without regard to case.
        if (digest == "UPPER")
            digest = "sha256:" + digestOf(archive).toUpper();
        rig.publish(archive, url, digest == "none" ? "md5:abc" : digest);

        const QString outcome = rig.install();

        QCOMPARE(outcome, sentence.isEmpty() ? rig.bin() + "/codex" : sentence);
        QCOMPARE(!rig.downloads.isEmpty(), downloaded);
        QCOMPARE(InstallRig::workFolders(), QStringList());
        // If the stray member had been unpacked directly in a work folder, "../escape" would have
        // landed here, beside it.
        QVERIFY(!QFile::exists(QDir::tempPath() + "/escape"));
        if (sentence.isEmpty()) {
            // Qt's permission bits have one hex digit each for owner, current user, group and
            // others, so 0x7755 is mode 0755, with the current user being the owner.
            QCOMPARE(QFile::permissions(outcome) & 0x7777, QFileDevice::Permissions(0x7755));
            // Hidden files are listed too, so a temporary copy left beside the program would fail
            // this.
            QCOMPARE(QDir(rig.bin()).entryList(QDir::Files | QDir::Hidden), QStringList{"codex"});
        } else {
            QVERIFY(!QFile::exists(rig.bin() + "/codex"));
        }
    }

    void aReleaseThatAnswersOtherThan200SaysTheStatus()
    {
        InstallRig rig;
        rig.release.script("/repos/openai/codex/releases/latest", {GraphStub::Reply::json(QByteArray("{}"), 404)});
        QCOMPARE(rig.install(), QString("The server answered HTTP 404."));
        QVERIFY(rig.downloads.isEmpty());
    }

    void anArchiveOfAGigabyteIsNotUnpacked()
    {
        InstallRig rig;
        rig.publish(goodArchive());
        // Exactly one gigabyte is already too large. The file's bytes don't match the published
        // digest either, so the expected sentence also shows that size is judged before a mismatch
        // is reported.
        rig.sparseBytes = 1'000'000'000;
        QCOMPARE(rig.install(), QString("Couldn't unpack the Codex download: it is larger than 1 GB."));
        QCOMPARE(InstallRig::workFolders(), QStringList());
    }

    void anOldConnectorIsReplacedAndAFailedPlacementKeepsIt()
    {
        InstallRig rig;
        QDir().mkpath(rig.bin());
        QFile old(rig.bin() + "/codex");
        old.open(QIODevice::WriteOnly);
        old.write("old");
        old.close();
        // Makes the old file executable, so the rig's lookup finds it as an installed connector.
        old.setPermissions(QFileDevice::Permissions(0x7755));
        rig.publish(goodArchive());
        {
            // `failing` is declared first and so is destroyed last, which keeps it alive for as
            // long as `scoped` refers to it. The install after this block needs the real rename
            // back.
            FailingPlacement failing;
            FileOps::ScopedCalls scoped(failing);
            QVERIFY(rig.install().startsWith("Velt couldn't put Codex in ~/.local/bin"));
        }
        QFile kept(rig.bin() + "/codex");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        // The failed placement must also clear away its own copy, hidden or not.
        QCOMPARE(QDir(rig.bin()).entryList(QDir::Files | QDir::Hidden), QStringList{"codex"});

        QCOMPARE(rig.install(), rig.bin() + "/codex");
        // The old file holds the three bytes of "old", so a larger one is the new program.
        QVERIFY(QFileInfo(rig.bin() + "/codex").size() > 3);
        QCOMPARE(InstallRig::workFolders(), QStringList());
    }

    void progressCountsAgainstTheReleasesSizeWhenTheDownloadGivesNone()
    {
        InstallRig rig;
        const QByteArray archive = goodArchive();
        // The release claims twice the archive's length and the download reports its total as -1.
        // For an archive of 20,000 bytes the total is then 40,000, and the fraction 20,000 /
        // 40,000 = 0.5.
        rig.publish(archive, {}, {}, archive.size() * 2);
        QCOMPARE(rig.install(), rig.bin() + "/codex");
        // The fake download reports once, so one entry is expected, with no extra report from the
        // installer.
        QCOMPARE(rig.progress.size(), 1);
        QCOMPARE(std::get<0>(rig.progress[0]), 0.5);
        QCOMPARE(std::get<2>(rig.progress[0]), archive.size() * 2);
    }
};

QTEST_GUILESS_MAIN(TestCLIInstaller)
#include "tst_cliinstaller.moc"
