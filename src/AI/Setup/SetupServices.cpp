/*
 * Builds the live effects behind `SetupServices`: `real` fills each member with a closure over the
 * application's objects, the disk, the clipboard or a child process. The closures hold the probe,
 * the settings and the transport by pointer or reference, so those must outlive the returned set
 * and its copies. Command runs and the program check block, so they go to the work pool, while a
 * sign-in child is started on the caller's thread and handed out as a `SetupProcess`. Failures to
 * start or write to such a child are logged here and don't reach the caller as a `VeltError`.
 */
#include "AI/Setup/SetupServices.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/ChildProcess.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Service/AIDetector.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/ProviderProbe.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/FileDownloader.h"
#include "Platform/WorkPool.h"

#include <QClipboard>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringDecoder>
#include <QSysInfo>

#include <elf.h>
#include <openssl/evp.h>

namespace {
// The executable name `locate` searches for; empty for other kinds, which makes `locate` answer
// none unless the user set a path.
QString toolName(AIProviderKind kind)
{
    switch (kind) {
    case AIProviderKind::claudeCode:
        return QStringLiteral("claude");
    case AIProviderKind::codex:
        return QStringLiteral("codex");
    case AIProviderKind::gemini:
        return QStringLiteral("gemini");
    default:
        return {};
    }
}
constexpr qsizetype kTailCharacters = 20'000;
constexpr qint64 kDigestPiece = 1 << 20;

// A sign-in child over `ChildProcess`: both channels in one tail, ended at most once by us. A child still
// running when this goes is asked to end (once) and its `ChildProcess` lives on until it has, so the kill
// after the grace still comes for one that ignores the request.
class ChildSetupProcess final : public SetupProcess {
public:
    explicit ChildSetupProcess(const ChildStart::Setup &setup) : m_child(new ChildProcess(Clock::system()))
    {
        // Each channel decodes on its own, so a character split across two reads of one stays whole.
        auto append = [tail = m_tail](QStringDecoder Tail::*decoder) {
            // The closure shares ownership of the tail, because the child can outlive this object
            // and still deliver output. The member pointer selects the channel's own decoder.
            return [tail, decoder](const QByteArray &bytes) {
                QMutexLocker locker(&tail->lock);
                tail->text += (tail.get()->*decoder).decode(bytes);
                // Drops the oldest text: at 20,500 characters the first 500 go.
                if (tail->text.size() > kTailCharacters)
                    tail->text.remove(0, tail->text.size() - kTailCharacters);
            };
        };
        // Connected before the start, so early output isn't missed. The child is the context
        // object, so the connections last as long as it does, not as long as this wrapper.
        QObject::connect(m_child, &ChildProcess::output, m_child, append(&Tail::out));
        QObject::connect(m_child, &ChildProcess::errorOutput, m_child, append(&Tail::err));
        try {
            m_child->start(setup);
        } catch (...) {
            // The destructor doesn't run when a constructor throws, so the child has to be freed
            // here.
            delete m_child;
            throw;
        }
    }
    ~ChildSetupProcess() override
    {
        // An ended child is deleted at once; waiting for `ended` is only for one that still runs.
        if (!m_child->isRunning()) {
            delete m_child;
            return;
        }
        terminate();
        // `deleteLater` because the child is the sender of this signal and must not be destroyed
        // while it is emitting.
        QObject::connect(m_child, &ChildProcess::ended, m_child, &QObject::deleteLater);
    }
    QString output() const override
    {
        // The lock keeps the copy from overlapping an append or a trim of the same string.
        QMutexLocker locker(&m_tail->lock);
        return m_tail->text;
    }
    bool isRunning() const override { return m_child->isRunning(); }
    void write(const QString &text) override
    {
        try {
            m_child->write(text.toUtf8());
        } catch (const VeltError &error) {
            qCWarning(lcAI) << "the sign-in's input was not written:" << error.sentence();
        }
    }
    void terminate() override
    {
        // The flag makes the destructor's call do nothing after an explicit one, so the child is
        // asked to end only once.
        if (m_terminated || !m_child->isRunning())
            return;
        m_terminated = true;
        m_child->terminate();
    }

private:
    // Both decoders feed one text, and `lock` guards all three. It is held by shared pointer so
    // that it lasts until the last output closure is gone.
    struct Tail {
        QMutex lock;
        QStringDecoder out{QStringDecoder::Utf8};
        QStringDecoder err{QStringDecoder::Utf8};
        QString text;
    };
    std::shared_ptr<Tail> m_tail = std::make_shared<Tail>();
    ChildProcess *m_child;
    bool m_terminated = false;
};

// The ELF machine number for an architecture name; -1 for an unknown one, which `runsHere` refuses
// before it opens the file.
int machineOf(const QString &arch)
{
    if (arch == QLatin1String("x86_64"))
        return EM_X86_64;
    if (arch == QLatin1String("arm64") || arch == QLatin1String("aarch64"))
        return EM_AARCH64;
    return -1;
}

} // namespace

SetupError::SetupError(Kind kind, QString sentence, QString details)
    : VeltError(std::move(sentence), std::move(details)), m_kind(kind)
{
}

SetupError SetupError::http(int status, QString details)
{
    SetupError error(Kind::http, QStringLiteral("The server answered HTTP %1.").arg(status), std::move(details));
    // Only this factory sets the status; errors of the other kinds keep 0.
    error.m_status = status;
    return error;
}

SetupError SetupError::missing(QString sentence, QString details)
{
    return {Kind::missing, std::move(sentence), std::move(details)};
}

SetupError SetupError::failed(QString sentence, QString details)
{
    return {Kind::failed, std::move(sentence), std::move(details)};
}

SetupError SetupError::checksumMismatch(QString details)
{
    return {Kind::checksumMismatch,
            QStringLiteral("The downloaded file's SHA-256 checksum didn't match the published one."), std::move(details)};
}

SetupError SetupError::notGenuine(QString details)
{
    return {Kind::notGenuine, QStringLiteral("The downloaded program isn't one this computer can run."),
            std::move(details)};
}

decltype(SetupServices::run) SetupServices::runner(CLIHost host)
{
    return [host](const QString &program, const QStringList &arguments, double timeoutSeconds) {
        // Captured by value, since the job runs on the pool after this call has returned and the
        // caller's strings may be gone.
        return QtConcurrent::run(
            &workPool(), [=] { return ClaudeCLI::run(program, arguments, timeoutSeconds, std::nullopt, host); });
    };
}

// The constructor of `ChildSetupProcess` throws when the child can't start; callers see that as a
// null pointer and must check for it.
decltype(SetupServices::launch) SetupServices::launcher(CLIHost host)
{
    return [host](const QString &program, const QStringList &arguments) -> std::shared_ptr<SetupProcess> {
        try {
            return std::make_shared<ChildSetupProcess>(ChildStart::Setup{
                program, arguments, ClaudeCLI::environment(program, {}, host), ClaudeCLI::workingDirectory(host)});
        } catch (const VeltError &error) {
            qCWarning(lcAI) << "a setup child didn't start:" << error.sentence() << error.details();
            return nullptr;
        }
    };
}

// The answer comes from `runsHere` alone, so it rests on the file's type and its ELF header.
decltype(SetupServices::isSignedBy) SetupServices::machineCheck(QString arch)
{
    return [arch](const QString &program) { return QtConcurrent::run(&workPool(), [=] { return runsHere(program, arch); }); };
}

bool SetupServices::runsHere(const QString &program, const QString &arch)
{
    const int machine = machineOf(arch);
    const QFileInfo info(program);
    // `isFile` follows links, so a link to a regular file would pass without the separate test.
    if (machine < 0 || info.isSymLink() || !info.isFile())
        return false;
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(sizeof(Elf64_Ehdr));
    // A file shorter than the 64-byte header is refused here, so the copy below never reads past
    // the data.
    if (head.size() < qsizetype(sizeof(Elf64_Ehdr)) || !head.startsWith(QByteArrayLiteral(ELFMAG)))
        return false;
    Elf64_Ehdr header;
    // Copied rather than cast, because the byte array gives no promise of the alignment the
    // structure needs.
    std::memcpy(&header, head.constData(), sizeof header);
    // Both machines we build for are 64-bit little-endian.
    return header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           header.e_machine == machine;
}

std::optional<QString> SetupServices::sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // libcrypto's digest uses the processor's SHA instructions where it has them; Qt's is plain C, twice as
    // slow as the system's own sha256sum on a download of hundreds of megabytes.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The context may be null when allocation fails, so it is tested before use; the smart pointer
    // frees it on every return.
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
        qCWarning(lcAI) << "The SHA-256 digest could not be set up";
        return std::nullopt;
    }
    // Left uninitialized because only the `got` bytes just read are hashed. Reusing one buffer
    // keeps memory at 1 MiB whatever the file's size.
    QByteArray piece(kDigestPiece, Qt::Uninitialized);
    for (;;) {
        // Negative is a read error and gives none, so a partly read file yields no digest. Zero is
        // the end; an empty file gets there at once and yields the digest of no bytes.
        const qint64 got = file.read(piece.data(), kDigestPiece);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        EVP_DigestUpdate(hash.get(), piece.constData(), size_t(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
        return std::nullopt;
    // SHA-256 gives 32 bytes, hence 64 hexadecimal characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

SetupServices SetupServices::real(ClaudeService &claude, Prefs &prefs, KeychainStore aiKeys, HTTPTransport &http,
                                  std::function<void(const QUrl &)> open)
{
    SetupServices s;
    s.http = &http;
    s.streamLines = OllamaUpgrade::linesOver(http);
    // Shared with the closure, so the downloader lives as long as any copy of `download`.
    auto downloader = std::make_shared<FileDownloader>();
    s.download = [downloader](const QUrl &from, const QString &to, FileDownloader::Progress progress) {
        return downloader->download(from, to, std::move(progress));
    };
    ProviderProbe *probe = &claude.probe();
    s.check = [probe](AIProviderKind kind) {
        return probe->check(kind).then([](const ProbeResult &result) { return result.status; });
    };
    s.locate = [&prefs](AIProviderKind kind) -> std::optional<QString> {
        const QString own = AIConfig(prefs).cliPath(kind);
        // A path the user set is final: if it isn't executable the answer is none, without a
        // search of PATH. The settings are read on each call, so a changed path counts at once.
        if (!own.isEmpty())
            return QFileInfo(own).isExecutable() ? std::optional(own) : std::nullopt;
        const QString name = toolName(kind);
        const QString found = name.isEmpty() ? QString() : QStandardPaths::findExecutable(name);
        return found.isEmpty() ? std::nullopt : std::optional(found);
    };
    s.suggestions = [probe, &prefs, aiKeys] {
        auto detector = std::make_shared<AIDetector>(*probe, prefs, aiKeys);
        // The continuation passes the list on unchanged; it is there to hold the detector alive
        // until the search has finished.
        return detector->suggestions(YourAIs(prefs, aiKeys)).then([detector](const QList<AIConnection> &found) {
            return found;
        });
    };
    s.memoryBytes = &OllamaUpgrade::physicalMemory;
    s.freeDiskBytes = [] {
        const QStorageInfo volume(QDir::homePath());
        // The clamp turns a negative "unknown" into 0, so callers never see a size below zero.
        return volume.isValid() ? qMax<qint64>(0, volume.bytesAvailable()) : qint64(0);
    };
    s.open = std::move(open);
    // The clipboard needs a GUI application. Under a plain core application the member stays null,
    // and users of it must allow for that.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        s.pasteboard = std::make_shared<SystemPasteboard>();
    CLIHost host = CLIHost::current();
    s.run = runner(host);
    s.launch = launcher(host);
    s.home = QDir::homePath();
    s.arch = QSysInfo::currentCpuArchitecture();
    s.isSignedBy = machineCheck(s.arch);
    return s;
}

SystemPasteboard::SystemPasteboard(QObject *parent) : QObject(parent)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Other modes, such as the mouse selection, don't count. The hash is stored along with the
    // count so that `looked` doesn't count the same change again.
    connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) {
            ++m_count;
            m_lastHash = qHash(QGuiApplication::clipboard()->text());
        }
    });
    // Catches changes made while another application had the focus, for which no signal may have
    // come.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            looked();
    });
    // Text already present at the start is the baseline; otherwise the first activation would
    // count it as a change.
    m_lastHash = qHash(clipboard->text());
}

// Keeps a hash rather than the text itself. Copying the same text again while unfocused leaves the
// count as it was.
void SystemPasteboard::looked()
{
    const size_t hash = qHash(QGuiApplication::clipboard()->text());
    if (hash != m_lastHash) {
        m_lastHash = hash;
        ++m_count;
    }
}

std::optional<QString> SystemPasteboard::string() const
{
    const QString text = QGuiApplication::clipboard()->text();
    // A clipboard without text, for instance one holding only an image, reads as none.
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

void SystemPasteboard::clear() { QGuiApplication::clipboard()->clear(); }
