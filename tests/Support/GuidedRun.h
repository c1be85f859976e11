#pragma once

// A guided import with the built-in readers into a new library in a temporary folder, as the wizard runs it.

#include "Import/GuidedImport.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QTemporaryDir>

struct GuidedRun {
    QTemporaryDir dir;
    QString library = QDir::cleanPath(dir.filePath("Library"));
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)};

    GuidedRun() { QDir().mkpath(library + "/.velt"); }

    ImportOutcome run(ImportSource source, const QStringList &inputs)
    {
        GuidedImport job(source, inputs, GuidedImport::builtInReaders(), std::nullopt, dir.filePath("tmp"));
        return job.run({library, &clock, dir.filePath("Trash")}, std::nullopt, {});
    }
    // The sentence of the run's failure; empty when it didn't fail.
    QString failure(ImportSource source, const QStringList &inputs)
    {
        try {
            run(source, inputs);
        } catch (const VeltError &error) {
            return error.sentence();
        }
        return {};
    }
};
