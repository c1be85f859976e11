/*
 * Turns a URL into a file's bytes in three steps: resolve() maps host and path to a file inside
 * one of two base folders, answer() reads that file whole into memory, and requestStarted() hands
 * the bytes to the engine's job. A refusal in either of the first two steps becomes a default
 * Answer, whose status is 404. The constructor sets both folders and the code here only reads them
 * afterwards.
 */
#include "Editor/EditorSchemeHandler.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>

namespace {

bool isInside(const QString &path, const QString &base)
{
    if (path == base)
        return true;
    // The closing slash keeps siblings out: with base "/a/lib", the path "/a/lib2/x" does not
    // start with "/a/lib/".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool isResourcePath(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

} // namespace

EditorSchemeHandler::EditorSchemeHandler(const QString &libraryRoot, const QString &editorResources,
                                         QObject *parent)
    : QWebEngineUrlSchemeHandler(parent),
      m_libraryRoot(QDir::cleanPath(libraryRoot)),
      m_editorFolder(QDir::cleanPath(editorResources.isEmpty() ? EditorSchemeHandler::editorResources()
                                                               : editorResources))
{
}

QString EditorSchemeHandler::editorResources()
{
    if (QFile::exists(QStringLiteral(":/Editor/editor.js")))
        return QStringLiteral(":/Editor");
    return QStringLiteral(VELT_EDITOR_SOURCE_FOLDER);
}

std::optional<QString> EditorSchemeHandler::resolve(const QUrl &url) const
{
    if (url.scheme() != QLatin1String("velt") || url.host().isEmpty())
        return std::nullopt;
    // Decoded before the checks, so that an escaped "%2F" is judged as the slash it stands for.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.contains(QChar(0)))
        return std::nullopt;

    QString base;
    if (url.host() == QLatin1String("app"))
        base = m_editorFolder;
    else if (url.host() == QLatin1String("lib"))
        base = m_libraryRoot;
    else
        return std::nullopt;
    // An empty base would become the prefix "/" in isInside() and let every absolute path through.
    if (base.isEmpty())
        return std::nullopt;

    // Folding ".." must come before the test: base "/b" with path "/../c" gives "/c", which
    // isInside() refuses.
    const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + path);
    if (!isInside(candidate, base))
        return std::nullopt;
    if (isResourcePath(base))
        return candidate; // compiled-in files have no links to follow

    // The words of the path stay inside; a symbolic link on the way may still lead out. Compare where
    // the file really is with where the base folder really is (the library itself may be a link).
    const QFileInfo info(candidate);
    // exists() follows links, so a link without a target lands here too.
    if (!info.exists()) {
        if (info.isSymLink())
            return std::nullopt; // dangling link: nothing to serve, and no target to trust
        return candidate;
    }
    const QString realBase = QFileInfo(base).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, for instance one deleted since
    // the check above.
    if (realBase.isEmpty() || real.isEmpty() || !isInside(real, realBase))
        return std::nullopt;
    return real;
}

QByteArray EditorSchemeHandler::contentType(const QString &path)
{
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QString mime = type.isValid() ? type.name() : QString();
    if (mime.isEmpty())
        mime = QStringLiteral("application/octet-stream");
    QByteArray result = mime.toLatin1();
    if (mime.startsWith(QLatin1String("text/")) || mime.contains(QLatin1String("javascript")))
        result += "; charset=utf-8";
    return result;
}

EditorSchemeHandler::Answer EditorSchemeHandler::answer(const QUrl &url) const
{
    const auto path = resolve(url);
    if (!path)
        return {};
    QFile file(*path);
    // resolve() also accepts folders, even the base itself, so they are turned away here.
    if (QFileInfo(*path).isDir() || !file.open(QIODevice::ReadOnly))
        return {};
    Answer a;
    a.body = file.readAll();
    // readAll() reports a failure only through error(); without this check a partial body would go
    // out as 200.
    if (file.error() != QFileDevice::NoError)
        return {};
    a.status = 200;
    a.contentType = contentType(*path);
    return a;
}

void EditorSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const Answer a = answer(job->requestUrl());
    if (a.status != 200) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer lives as long as the job reads from it.
    auto *buffer = new QBuffer(job);
    // QBuffer ignores setData() while it is open, so the bytes go in first.
    buffer->setData(a.body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(a.contentType, buffer);
}
