/*
 * Runs an install as a chain of asynchronous steps: the release's JSON names the archive, which is
 * downloaded, hashed, listed, extracted, checked and moved into place. One shared Install record
 * carries the promise, the work folder and the expected digest along the chain. The links go
 * through `after`, which turns an exception thrown in a step into the end of the install. The
 * order is part of the protection: tar opens the archive only after its digest matched, and the
 * program is placed only after isSignedBy accepted it. The text readers at the end keep no install
 * state.
 */
#include "AI/Setup/CLIInstaller.h"

#include "AI/AILog.h"
#include "Net/HTTPTransport.h"
#include "Platform/FileOps.h"
#include "Platform/OffThread.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// The name of the Linux archive in the connector's releases; not confirmed against a published release.
constexpr char kArchivePattern[] = "codex-%1-unknown-linux-musl.tar.gz";
// An absolute path, so the user's PATH doesn't decide which tar runs.
const QString kTar = QStringLiteral("/usr/bin/tar");
// Given to the listing and to the extraction separately, not shared between them.
constexpr double kTarSeconds = 120;
// Compared with the file's size once it has arrived, before it is hashed.
constexpr qint64 kLargestArchive = 1'000'000'000;
// Set on the request for the release only, not on the archive's download.
constexpr std::chrono::milliseconds kReleaseTimeout{30000};
const QString kUnpackFailed = QStringLiteral("Couldn't unpack the Codex download: ");

// Compares the literal addresses, so the name "localhost" doesn't count. QUrl gives an IPv6 host
// without its brackets, hence "::1".
bool isThisComputer(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

// The work folder in the temporary folder, removed with all it holds when the last step lets go of it.
struct WorkFolder {
    // Only the name is made here; fetched() creates the folder. The random part keeps two installs
    // apart, and removing a folder that was never created does no harm.
    QString path = QDir::tempPath() + QStringLiteral("/velt-codex-") +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ~WorkFolder() { QDir(path).removeRecursively(); }
};

// Member names that would land outside the folder they are unpacked into.
bool leavesFolder(const QString &member)
{
    if (member.startsWith(QLatin1Char('/')))
        return true;
    // Only a whole path part of ".." counts: "a/../b" is refused, while "a..b" is an ordinary
    // name.
    const QStringList parts = member.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// Moves the checked program beside the old one under a hidden name, makes it runnable, then renames it over
// the old one in one step: whatever fails on the way, the old program stays as it was.
QString place(const QString &program, const QString &home)
{
    const QString bin = home + QStringLiteral("/.local/bin");
    if (const int error = FileOps::makePath(bin))
        throw VeltError(QStringLiteral("Velt couldn't make the folder ~/.local/bin: ") + errnoReason(error) +
                            QLatin1Char('.'),
                        errnoDetails("mkdir", bin, error));
    // Staging in the target's own folder keeps the last rename within one file system, which is
    // what lets it replace the old program in one step.
    const QString staged =
        bin + QStringLiteral("/.codex-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString target = bin + QStringLiteral("/codex");
    // Removes the staged file, then builds the error for the caller to throw. The error number
    // arrives by value, so the removal can't change what is reported.
    auto refuse = [&](const char *call, const QString &path, int error) {
        QFile::remove(staged);
        return VeltError(QStringLiteral("Velt couldn't put Codex in ~/.local/bin: ") + errnoReason(error) +
                             QLatin1Char('.'),
                         errnoDetails(call, path, error));
    };
    const QByteArray from = QFile::encodeName(program);
    const QByteArray to = QFile::encodeName(staged);
    if (FileOps::calls().rename(from.constData(), to.constData()) != 0) {
        // errno is saved at once because the copy may overwrite it. Only a move across file
        // systems (EXDEV) is retried as a copy; other errors end here.
        const int error = errno;
        // The temporary folder may be another file system; a copy lands there all the same.
        if (error != EXDEV || !QFile::copy(program, staged))
            throw refuse("rename", staged, error);
    }
    // The mode is set under the staged name, so "codex" is never visible in a state that can't be
    // run.
    if (::chmod(to.constData(), 0755) != 0)
        throw refuse("chmod", staged, errno);
    if (FileOps::calls().rename(to.constData(), QFile::encodeName(target).constData()) != 0)
        throw refuse("rename", target, errno);
    return target;
}

} // namespace

// What one install needs from start to end. The steps' lambdas share ownership of it, so it lives
// for as long as a step is still waiting.
struct CLIInstaller::Install {
    QPromise<QString> promise;
    Progress progress;
    // Held by pointer so that end() can delete the folder at a definite moment instead of when the
    // last lambda goes away.
    std::unique_ptr<WorkFolder> work = std::make_unique<WorkFolder>();
    QString name;
    QUrl from;
    qint64 size = 0;
    QString digest;

    QString archive() const { return work->path + QLatin1Char('/') + name; }
    // Drops the 7 characters of ".tar.gz": "codex-x86_64-unknown-linux-musl.tar.gz" holds the
    // program "codex-x86_64-unknown-linux-musl".
    QString program() const { return work->path + QLatin1Char('/') + name.chopped(int(qstrlen(".tar.gz"))); }
    // The work folder goes before anyone hears the outcome.
    void end(std::exception_ptr error, const QString &path = {})
    {
        // The first outcome stands; a later call returns without touching the finished promise.
        if (promise.future().isFinished())
            return;
        work.reset();
        if (error)
            promise.setException(error);
        else
            promise.addResult(path);
        promise.finish();
    }
};

namespace {

// Continues the install with `step` on the installer's thread; a failed or cancelled wait, or a step that
// throws, ends the install with that error.
template <typename T, typename Run, typename Step>
void after(QObject *owner, QFuture<T> future, std::shared_ptr<Run> run, Step step)
{
    // The step's arguments are whatever the future delivers, which may be nothing, as for the
    // download's step.
    QFuture<void> stepped = OffThread::then(owner, future, [run, step = std::move(step)](auto &&...value) {
        step(std::forward<decltype(value)>(value)...);
    });
    stepped.then(QtFuture::Launch::Sync, [run](QFuture<void> done) {
        try {
            // Rethrows an exception stored by the wait or by the step. A plain cancellation throws
            // nothing here, so it is tested on its own afterwards.
            done.waitForFinished();
            if (done.isCanceled())
                run->end(std::make_exception_ptr(VeltError(QStringLiteral("Installing was stopped."))));
        } catch (...) {
            run->end(std::current_exception());
        }
    });
}

} // namespace

CLIInstaller::CLIInstaller(SetupServices services, Hosts hosts, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_hosts(std::move(hosts))
{
}

CLIInstaller::~CLIInstaller() = default;

// Replaces the path only, so the scheme, host and port stay those of the configured server.
QUrl CLIInstaller::codexRelease() const
{
    QUrl url = m_hosts.api;
    url.setPath(QStringLiteral("/repos/openai/codex/releases/latest"));
    return url;
}

// "arm64" and "aarch64" both give the aarch64 archive; any other value gets the x86_64 one.
QString CLIInstaller::archiveName(const QString &arch)
{
    const bool arm = arch == QLatin1String("arm64") || arch == QLatin1String("aarch64");
    return QString::fromLatin1(kArchivePattern).arg(arm ? QStringLiteral("aarch64") : QStringLiteral("x86_64"));
}

bool CLIInstaller::allowed(const QUrl &url, const QStringList &hosts) const
{
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty() || !hosts.contains(host))
        return false;
    return url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isThisComputer(host));
}

// Reports through the future even when it refuses at once, so callers have one place to handle
// failure.
QFuture<QString> CLIInstaller::installCodex(Progress progress)
{
    auto run = std::make_shared<Install>();
    run->promise.start();
    run->progress = std::move(progress);
    run->name = archiveName(m_services.arch);
    QFuture<QString> future = run->promise.future();
    const QUrl release = codexRelease();
    if (!m_services.http || !allowed(release, {m_hosts.api.host()})) {
        run->end(std::make_exception_ptr(SetupError::failed(
            QStringLiteral("The latest Codex release has no ") + run->name + QLatin1Char('.'), release.toString())));
        return future;
    }
    HTTPRequest request;
    request.url = release;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/vnd.github+json")));
    request.timeout = kReleaseTimeout;
    // Exceptions thrown here and in the later steps are caught by `after`, so a step can simply
    // throw to end the install.
    after(this, m_services.http->send(request), run, [this, run, release](HTTPResponse reply) {
        if (reply.status != 200)
            throw SetupError::http(reply.status, release.toString());
        fetched(run, reply.body);
    });
    return future;
}

void CLIInstaller::fetched(const std::shared_ptr<Install> &run, const QByteArray &body)
{
    // One error serves every way the archive can be absent: unreadable JSON, no list of assets, no
    // asset of that name, or an address that isn't allowed.
    const SetupError noArchive =
        SetupError::failed(QStringLiteral("The latest Codex release has no ") + run->name + QLatin1Char('.'),
                           codexRelease().toString());
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue assets = document.object().value(QStringLiteral("assets"));
    if (!document.isObject() || !assets.isArray())
        throw noArchive;
    QJsonObject asset;
    for (const QJsonValue &each : assets.toArray()) {
        if (each.toObject().value(QStringLiteral("name")).toString() == run->name) {
            asset = each.toObject();
            break;
        }
    }
    if (asset.isEmpty())
        throw noArchive;
    // Strict parsing makes a malformed address invalid, and allowed() refuses it just as it
    // refuses the empty one from an absent field.
    run->from = QUrl(asset.value(QStringLiteral("browser_download_url")).toString(), QUrl::StrictMode);
    if (!allowed(run->from, m_hosts.downloads))
        throw noArchive;
    // Asks for the "sha256:" prefix and exactly 64 hexadecimal digits, the 32 bytes of a SHA-256.
    // Without such a digest the install stops before downloading.
    static const QRegularExpression sha256(QStringLiteral("^sha256:([0-9A-Fa-f]{64})$"));
    const QRegularExpressionMatch digest = sha256.match(asset.value(QStringLiteral("digest")).toString());
    if (!digest.hasMatch())
        throw SetupError::failed(
            QStringLiteral("The Codex release doesn't publish a checksum, so Velt can't check the download."),
            asset.value(QStringLiteral("digest")).toString());
    // Hexadecimal says the same in either case; the published one is compared as written otherwise.
    run->digest = digest.captured(1).toLower();
    // An absent size becomes 0 and is used only for progress, never to check the file.
    run->size = qint64(asset.value(QStringLiteral("size")).toDouble(0));
    if (!m_services.download || !QDir().mkpath(run->work->path))
        throw VeltError(QStringLiteral("Velt couldn't make a folder for the download."), run->work->path);
    const qint64 size = run->size;
    Progress progress = run->progress;
    // Captures copies instead of the shared record, since it is called on the download's thread.
    // 25 of 100 million bytes gives 0.25; an unknown total gives 0, and extra bytes can't push the
    // fraction past 1.
    auto received = [size, progress](qint64 done, qint64 expected) {
        const qint64 total = expected > 0 ? expected : size;
        if (progress)
            progress(total < 1 ? 0.0 : qMin(1.0, double(done) / double(total)), done, total);
    };
    qCInfo(lcAI) << "downloading the connector from" << run->from.host();
    after(this, m_services.download(run->from, run->archive(), received), run, [this, run] { downloaded(run); });
}

void CLIInstaller::downloaded(const std::shared_ptr<Install> &run)
{
    const qint64 size = QFileInfo(run->archive()).size();
    if (size >= kLargestArchive)
        throw SetupError::failed(kUnpackFailed + QStringLiteral("it is larger than 1 GB."),
                                 QStringLiteral("%1 bytes").arg(size));
    // Hashing a large file would hold up the main thread, so it runs elsewhere with its own copy
    // of the path.
    after(this, OffThread::run(this, [archive = run->archive()] { return SetupServices::sha256(archive); },
                               [](std::optional<QString> digest) { return digest; }),
          run, [this, run](std::optional<QString> digest) {
              // A file that gives no digest is refused like a wrong one. The expected digest is in
              // lower case, so the computed one must be too.
              if (!digest || *digest != run->digest)
                  throw SetupError::checksumMismatch(QStringLiteral("expected %1, got %2")
                                                         .arg(run->digest, digest.value_or(QStringLiteral("none"))));
              unpack(run);
          });
}

void CLIInstaller::unpack(const std::shared_ptr<Install> &run)
{
    if (!m_services.run)
        throw SetupError::failed(kUnpackFailed, QStringLiteral("no way to run tar"));
    after(this, m_services.run(kTar, {QStringLiteral("-tzf"), run->archive()}, kTarSeconds), run,
          [this, run](ClaudeCLI::RunResult listing) {
              // A run that timed out counts as failed whatever its status says.
              if (listing.status != 0 || listing.timedOut)
                  throw SetupError::failed(kUnpackFailed + listing.stderrText.left(300), listing.stderrText);
              // Every listed name is checked before the extraction starts, so one bad name means
              // nothing is unpacked.
              for (const QString &member : listing.stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                  if (leavesFolder(member))
                      throw SetupError::failed(kUnpackFailed + QStringLiteral("it holds a file outside its folder."),
                                               member);
              // Without --no-same-owner, tar run as root would give the files the owner recorded
              // in the archive.
              const QStringList extract{QStringLiteral("-xzf"), run->archive(), QStringLiteral("-C"),
                                        run->work->path, QStringLiteral("--no-same-owner")};
              after(this, m_services.run(kTar, extract, kTarSeconds), run,
                    [this, run](ClaudeCLI::RunResult tar) { unpacked(run, tar); });
          });
}

void CLIInstaller::unpacked(const std::shared_ptr<Install> &run, const ClaudeCLI::RunResult &tar)
{
    const QFileInfo program(run->program());
    // isFile() follows links, so a link to a real file would pass it; that is why isSymLink() is
    // tested separately. A program missing from the archive fails here too.
    if (tar.status != 0 || tar.timedOut || program.isSymLink() || !program.isFile())
        throw SetupError::failed(kUnpackFailed + tar.stderrText.left(300),
                                 program.isSymLink() ? QStringLiteral("the program is a link") : tar.stderrText);
    // With no way to check the program, the install stops instead of skipping the check.
    if (!m_services.isSignedBy)
        throw SetupError::notGenuine(QStringLiteral("no way to check the program"));
    after(this, m_services.isSignedBy(run->program()), run, [this, run](bool runs) {
        if (!runs)
            throw SetupError::notGenuine(run->program());
        // Placing may have to copy the whole program to another file system, so it runs off the
        // main thread.
        after(this,
              OffThread::run(this, [program = run->program(), home = m_services.home] { return place(program, home); },
                             [](QString placed) { return placed; }),
              run, [this, run](const QString &placed) {
                  // The future yields the path from `locate`, not the one just written, so success
                  // means the lookup really finds the program. If it doesn't, the placed file
                  // still stays.
                  const std::optional<QString> found =
                      m_services.locate ? m_services.locate(AIProviderKind::codex) : std::nullopt;
                  if (!found)
                      throw SetupError::missing(
                          QStringLiteral("Codex installed, but Velt can't find it in ~/.local/bin."), placed);
                  run->end(nullptr, *found);
              });
    });
}

std::optional<QUrl> CLIInstaller::signInURL(const QString &text)
{
    // An address ends at a blank, a quote, an angle bracket, or a closing parenthesis or square
    // bracket, so one written in parentheses doesn't take the closing one along.
    static const QRegularExpression address(QStringLiteral(R"(https://[^\s"'<>\)\]]+)"));
    QStringList found;
    for (QRegularExpressionMatchIterator it = address.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(0));
    if (found.isEmpty())
        return std::nullopt;
    QString chosen = found.first();
    for (const QString &each : found) {
        // The order of the addresses decides, not that of the three words: the first address
        // holding any of them wins. The comparison is case-sensitive.
        if (each.contains(QLatin1String("oauth")) || each.contains(QLatin1String("authorize")) ||
            each.contains(QLatin1String("login"))) {
            chosen = each;
            break;
        }
    }
    const QUrl url(chosen, QUrl::StrictMode);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

bool CLIInstaller::wantsCode(const QString &text)
{
    const QString lower = text.toLower();
    // The text is in lower case by now, so these phrases must be as well; "Paste code here"
    // matches the first one.
    for (const char *asks : {"paste code", "paste the code", "enter code", "authorization code"})
        if (lower.contains(QLatin1String(asks)))
            return true;
    return false;
}

bool CLIInstaller::isWorkAccountRefusal(const QString &text)
{
    const QString lower = text.toLower();
    auto any = [&lower](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [&lower](const char *w) { return lower.contains(QLatin1String(w)); });
    };
    // Both lists must match, which keeps a mere mention of an account from counting: "Your
    // workspace is disabled" is a refusal, "Choose a workspace" isn't.
    return any({"workspace", "enterprise", "business account", "edu account", "education", "team plan",
                "chatgpt team", "organization", "organisation", "managed by your admin", "admin has"}) &&
        any({"not allowed", "not permitted", "not supported", "can't", "cannot", "isn't available",
             "is not available", "denied", "disabled", "unauthorized"});
}
