#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;
class QJsonValue;

// The records of a guided help catalog, shared by AI setup and the import wizard: a step the user follows
// and the trouble notes beside it. Read from a published JSON catalog with exactly these keys.
// Thread: any; values only. Failure: `fromJson` throws `JsonFields::Error` naming the first key that is
// missing, null where it may not be, or of the wrong type. A namespace, not a class: the AI back ends' catalog
// records (AI/Backends/ConnectHelpCatalog.h) join it.
namespace ConnectHelp {
    struct Trouble {
        QString problem;
        QString fix;

        // `where` names the object in the error ("tiles[0].steps[1].trouble[2]").
        static Trouble fromJson(const QJsonValue &value, const QString &where);
        QJsonObject toJson() const;
        bool operator==(const Trouble &) const = default;
    };

    struct Step {
        QString id;
        QString title;
        QString instruction;
        QString button; // the primary button's title
        std::optional<QString> link;      // an address the step opens
        std::optional<QString> highlight; // the control to look for in the other application
        QString illustration;
        QString helpLink;
        QList<Trouble> trouble;

        static Step fromJson(const QJsonValue &value, const QString &where);
        // The same keys, an absent link or highlight left out.
        QJsonObject toJson() const;
        bool operator==(const Step &) const = default;
    };

    // The pictures a step of any help catalog may name.
    const QSet<QString> &illustrations();

    // The checks every help catalog runs on its texts and links, so that both speak alike:
    // "{label} is empty" or "{label} is longer than {maximum} characters" (counted after trimming).
    std::optional<QString> textProblem(const QString &text, const QString &label, qsizetype maximum);
    // The step's title and instruction (at most `textLimit`) and button (at most 60), in that order.
    std::optional<QString> stepTextProblem(const Step &step, const QString &label, qsizetype textLimit);
    // ["a", "b"], as the sentences quote lists of ids.
    QString quotedList(const QStringList &ids);
    // An https address whose host, in any letter case, is one of `hosts` exactly.
    bool httpsOn(const QString &link, const QSet<QString> &hosts);
} // namespace ConnectHelp

// Where a catalog in use came from: the published copy, or the built-in one with the reason why
// ("HTTP 404", "not loaded yet").
// Thread: any; values only. Failure: none.
class ConnectHelpSource {
public:
    static ConnectHelpSource bundled(QString reason) { return ConnectHelpSource(false, std::move(reason)); }
    static ConnectHelpSource published() { return ConnectHelpSource(true, {}); }

    bool isPublished() const { return m_published; }
    // Empty for the published copy.
    const QString &reason() const { return m_reason; }
    bool operator==(const ConnectHelpSource &) const = default;

private:
    ConnectHelpSource(bool published, QString reason) : m_published(published), m_reason(std::move(reason)) {}
    bool m_published;
    QString m_reason;
};

// A failure shown in a box under a step: the sentence, and the technical details behind "Details…". The AI
// setup controller's own `Problem` is this type, so the setup and import boxes show failures alike; it lives
// here because the import wizard sits below the AI layer.
// Thread: any; values only. Failure: none.
struct AISetupProblem {
    QString message;
    std::optional<QString> details;
    bool operator==(const AISetupProblem &) const = default;
};
