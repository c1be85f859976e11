#pragma once

#include "Storage/JsonEncoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// What an import run keeps for the next one, in "import/onenote-state.json" of the library's data folder:
// which library folder holds each OneNote notebook, group and section, and when each page was imported.
// A value; any thread. Failure: `decode` gives nothing for anything but a complete, well-formed file.
struct OneNoteImportState {
    struct PageRecord {
        QString localID;
        QDateTime remoteModified;
        QDateTime localModifiedAtImport; // the "modified" the import wrote into the page
        bool operator==(const PageRecord &) const = default;
    };

    QMap<QString, QString> notebooks; // OneNote id → local folder id
    QMap<QString, QString> groups;
    QMap<QString, QString> sections;
    QMap<QString, PageRecord> pages;
    std::optional<QDateTime> lastRunStarted;
    std::optional<QDateTime> lastRunFinished;
    bool runInProgress = false;

    bool operator==(const OneNoteImportState &) const = default;

    static QString fileName() { return QStringLiteral("import/onenote-state.json"); }
    // Pretty JSON, keys sorted, dates in whole seconds with "Z".
    JsonValue toJson() const;
    static std::optional<OneNoteImportState> decode(const QByteArray &bytes);
};

// One run's account: counts, and every place that did not convert or download cleanly, in order.
struct OneNoteImportReport {
    struct Issue {
        QString location; // a path joined with " › ", or "Sign-in" / "Import" for what ended the run
        QString message;
        bool operator==(const Issue &) const = default;
    };

    int notebooks = 0;
    int sections = 0;
    int pagesImported = 0;
    int pagesUpdated = 0;
    int pagesUnchanged = 0;
    int pagesConflicted = 0;
    int resources = 0;
    QList<Issue> issues;
    bool cancelled = false;
    QDateTime startedAt;
    std::optional<QDateTime> finishedAt;

    static QString fileName() { return QStringLiteral("import/onenote-report.md"); }
    QString markdown() const;
};
