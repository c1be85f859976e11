#pragma once

#include "Editor/Core/EditorAddress.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

// Serves "velt" URLs inside the editor: host "app" from the editor page's own files, host "lib" from the
// library folder. Nothing outside those two folders is served, also not through a symbolic link.
class EditorSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // What one request gets. A refused or unreadable request is indistinguishable from a missing file.
    struct Answer {
        int status = 404;
        QByteArray contentType; // empty for 404
        QByteArray body;
        bool operator==(const Answer &) const = default;
    };

    // editorResources empty: the compiled-in page (see editorResources()).
    explicit EditorSchemeHandler(const QString &libraryRoot, const QString &editorResources = {},
                                 QObject *parent = nullptr);

    QString libraryRoot() const { return m_libraryRoot; }
    QString editorFolder() const { return m_editorFolder; }

    // The folder holding the editor page's files: the compiled-in resources ":/Editor" when they hold
    // "editor.js", otherwise the source tree's "resources/Editor" (a development build).
    static QString editorResources();

    // The file a "velt" URL may serve, or nothing. Existing files come back as their canonical path, and
    // only when that still lies inside the base folder.
    std::optional<QString> resolve(const QUrl &url) const;

    // The complete answer for a URL: 200 with the file's bytes, or 404 with nothing.
    Answer answer(const QUrl &url) const;

    // The content type for a file: its MIME type by extension, with "; charset=utf-8" for text and scripts.
    static QByteArray contentType(const QString &path);

    // The "velt://lib/" address of a file or folder of the library (the one rule, shared with the model).
    static QString libraryURL(const QString &path, const QString &root, bool isDirectory)
    {
        return EditorAddress::libraryURL(path, root, isDirectory);
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QString m_libraryRoot;
    QString m_editorFolder;
};
