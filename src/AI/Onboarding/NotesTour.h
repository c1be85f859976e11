#pragma once

#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class AIFeatures;
class AppModel;

// Shows a new user what the AI does with one first pass: over a real page that looks like meeting notes, or
// over the sample page, whose clean version and advice are ready-made so that nothing is sent. The landing of
// Getting Started uses only `pickPage`; the example link runs the guided pass on the sample.
// Thread: main thread; page files are read on the work pool from the snapshot of the call, only their first
// bytes, newest first, stopping at the first match. Failure: nothing throws; a file that can't be read is
// empty, and a pass that didn't run leaves `problem()` with its sentence.
class NotesTour : public QObject {
    Q_OBJECT
public:
    enum class Stage { offer, running, clean, advice, research, finished };

    // What the guided pass does to the rest of the application; `forApp` fills it from the live one. A
    // member left empty does nothing and finds nothing (an unset privacy check counts every page private).
    struct Peers {
        std::function<LibrarySnapshot()> snapshot;
        std::function<bool(const QString &pageID)> isPrivate;
        std::function<bool()> ready;
        std::function<std::optional<QString>()> openPageID;
        std::function<void(const QString &pageID)> openPage;
        std::function<void()> showSplit;
        std::function<QFuture<bool>(const QString &pageID)> pass;
        // The proactive engine's failure sentence after a pass that gave false.
        std::function<std::optional<QString>()> passFailure;
        // The sample page, made or reused (finished on the main thread); none when it can't be written.
        std::function<QFuture<std::optional<QString>>()> ensureSample;
        std::function<void(const QString &pageID)> showSample;

        static Peers forApp(AppModel &model, AIFeatures &ai);
    };

    // How much of a body the meeting test looks at, and how many bytes of a file are read for it.
    static constexpr qsizetype bodyChars = 3000;
    static constexpr qsizetype prefixBytes = 32 * 1024;

    explicit NotesTour(Peers peers, QObject *parent = nullptr);
    // Makes the example link's action the guided pass on the sample.
    static void install(AppModel &model, AIFeatures &ai);

    // Section titles that say nothing about a company, lower case.
    static const QSet<QString> &genericSections();
    static const QStringList &meetingWords();

    // The real page best suited for a first pass: the newest meeting-like page of the preferred notebook, else
    // of any notebook, else the preferred notebook's newest page; never a private notebook's page. Equal
    // modified times are ordered by page path, so a library always gives the same page.
    static QFuture<std::optional<PageInfo>> pickPage(QObject *owner, const LibrarySnapshot &snapshot,
                                                     const std::optional<QString> &preferNotebook);
    // The company the page is about: its section's title unless generic, else the first company-like name in
    // its body.
    static QFuture<std::optional<QString>> companyMentioned(QObject *owner, const LibrarySnapshot &snapshot,
                                                            const PageInfo &page);

    // The pieces both searches are made of, also for the benchmark. Thread: any.
    static QString bodyPrefix(const QString &pageFile);
    static bool meetingLike(const QString &title, const QString &bodyPrefix);
    static std::optional<QString> companyIn(const QString &body);
    // The candidates newest first, private notebooks' pages left out.
    static QList<PageInfo> candidates(const LibrarySnapshot &snapshot);
    static std::optional<PageInfo> pickFrom(const LibrarySnapshot &snapshot, const std::optional<QString> &preferNotebook);

    Stage stage() const { return m_stage; }
    std::optional<QString> pageID() const { return m_pageID; }
    bool usingSample() const { return m_usingSample; }
    std::optional<QString> company() const { return m_company; }
    std::optional<QString> problem() const { return m_problem; }

    // Chooses the page, or the sample when none suits or only the sample is wanted.
    QFuture<void> prepare(const std::optional<QString> &preferNotebook, bool sampleOnly);
    // Runs the guided pass on the prepared page or the sample.
    QFuture<void> accept();

Q_SIGNALS:
    void changed();

private:
    template <class T>
    void set(T &field, T value);
    void useSample();

    Peers m_peers;
    Stage m_stage = Stage::offer;
    std::optional<QString> m_pageID;
    bool m_usingSample = false;
    std::optional<QString> m_company;
    std::optional<QString> m_problem;
};
