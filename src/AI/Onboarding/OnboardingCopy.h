#pragma once

#include "AI/Backends/AIProvider.h"

#include <QString>

#include <optional>

class ClaudeService;
class Prefs;

// The fixed texts of the Getting Started screens that depend on the AI service and the build: AI names, the
// hint under Claude, the already-set-up sentence, the notes tiles and the plain sentences for setup problems.
// The texts are exact. Thread: any. Failure: none; an unknown id or text gives the fallback row.
namespace OnboardingCopy {

// What the texts read of the AI service, so that tables test them without one.
struct Service {
    std::optional<AIProviderKind> provider;
    std::optional<QString> statusName;
    // The OpenAI-compatible endpoint's preset ("ai.openai.preset"); absent reads as "openrouter".
    QString preset = QStringLiteral("openrouter");
    // The last connection test: none when never run.
    std::optional<bool> connectionTestPassed;

    static Service of(const ClaudeService &claude, Prefs &prefs);
};

// The build: the store build and the on-device model are absent on this platform; tests inject them.
struct Build {
    bool appStore = false;
    bool builtInAvailable = false;
    bool cloudEntitled = false;
    bool privateCloudSystem = false;
    // Whether the direct build reads Apple Notes from its own store; there is no such reader here, so the
    // tile carries the export line.
    bool readsAppleNotesDirectly = false;
};

struct Tile {
    QString name;
    QString line;
    bool operator==(const Tile &) const = default;
};

std::optional<QString> name(const Service &service);
QString claudeEasier(const Build &build = {});
bool answers(const Service &service);
QString found(const Service &service, const Build &build = {});
Tile noteTile(const QString &id, const Build &build = {});
std::optional<QString> geminiProblem(const std::optional<QString> &warning, const std::optional<QString> &problem);
std::optional<QString> chatGPTProblem(const std::optional<QString> &problem, const QString &stepID);

// The meetings step's sentences.
QString notificationsOff();
QString calendarRefused();

} // namespace OnboardingCopy
