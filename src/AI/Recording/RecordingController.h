#pragma once

#include "Media/RecordingManifest.h"

#include <QLocale>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QVector>

// The recorder of meetings. For now it holds only the pure text forms of a recording's transcript: the clock
// stamp, the telling order, the plain transcript handed to the AI, the page's "## Transcript" section with its
// repeat guard, echo removal and the transcript window's rows; the controller's state comes with the recorder.
// Thread: every function here is pure and may run on any thread. Failure: none; every input gives a text.
class RecordingController {
public:
    // One row of the transcript window: a line, and whether it is a live phrase still being heard.
    struct WindowLine {
        SpokenLine line;
        bool inProgress = false;
        bool operator==(const WindowLine &) const = default;
    };
    // The live transcriber's phrase in progress on each side, at most one a side.
    using Partials = QMap<SpokenLine::Speaker, SpokenLine>;

    // The page's transcript section, in the pieces the finishing road needs: `text` is what is appended to the
    // page, `mark` what the repeat guard looks for in the page (the header and the body's first line, together).
    struct TranscriptSection {
        QString header;
        QStringList lines; // the formatted lines, one paragraph each; empty when nothing was transcribed
        QString text;
        QString mark;
        bool operator==(const TranscriptSection &) const = default;
    };

    // "m:ss" below an hour, "h:mm:ss" from an hour on; the seconds are truncated, a negative time is 0:00.
    static QString clock(double seconds);
    // Sorted by `at`, ties in input order.
    static QVector<SpokenLine> inOrder(QVector<SpokenLine> lines);
    // "[1:05] You: text" lines joined by "\n", in the order given: what the AI features read.
    static QString lines(const QVector<SpokenLine> &lines);
    // The chunks' lines as `lines` writes them, or "[m:ss] text" of a chunk that has only a text.
    static QString transcript(const QVector<RecordedChunk> &chunks);
    // Whether the text has at least one letter or number.
    static bool hasWords(const QString &text);
    // "You" or "Them".
    static QString label(SpokenLine::Speaker speaker);

    // The section of a finished recording, its header's date written in `locale` and `zone`; `problem` is the
    // controller's `transcriptProblem` (empty when there is none), told in the empty form.
    static TranscriptSection transcriptSection(const RecordingManifest &manifest, const QString &problem,
                                               const QLocale &locale = QLocale(),
                                               const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The repeat guard: whether `pageBody` already holds `section` from an earlier write that was begun and
    // never confirmed (the manifest's `written` false). A manifest that never began a write is not looked for.
    static bool holdsUnconfirmedSection(const RecordingManifest &manifest, const TranscriptSection &section,
                                        const QString &pageBody);

    // The manifest's transcript: live lines inside the live window, chunk lines outside what the live lines
    // cover, in telling order, echoes removed.
    static QVector<SpokenLine> spokenLines(const RecordingManifest &manifest);
    // Lower-case English words that never count as evidence of an echo.
    static const QSet<QString> &commonWords();
    // Lower case, cut at everything but letters and numbers, pieces of fewer than three characters dropped.
    static QStringList words(const QString &text);
    // The lines without the microphone lines that repeat what the call said; the rest keep their order.
    static QVector<SpokenLine> withoutEcho(const QVector<SpokenLine> &lines);
    // Whether a microphone phrase still being heard is shown beside the call lines `them` (in telling order).
    static bool showsWhileHeard(const SpokenLine &phrase, const QVector<SpokenLine> &them);
    // The transcript window's rows: the finished lines, then the phrases in progress worth showing, by `at`.
    static QVector<WindowLine> windowLines(const QVector<SpokenLine> &spokenLines, const Partials &partials);
};
