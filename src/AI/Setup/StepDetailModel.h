#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"
#include "Platform/KeyFormats.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class AISetupController;

// What the step pane shows for the controller's current step: which of its fifteen elements, the host its
// picture's address bar names, the one secondary button, the step's inputs, and which help links it may open.
// The pane holds no decisions of its own; it draws this.
// Thread: any (pure; `State::of` reads the controller on its thread). Failure: none.
namespace StepDetailModel {

enum class Element {
    intro,
    header,
    title,
    instruction,
    accountNote,
    recommendation,
    clipboardOffer,
    transfer,
    notice,
    keyWarning,
    problem,
    illustration,
    inputs,
    buttons,
    trouble,
};

// The part of the controller's state the pane decides by.
struct State {
    std::optional<SetupOptionID> option;
    int stepIndex = 0;
    ConnectHelp::Step step;
    std::optional<ConnectHelp::Provider> provider;
    bool busy = false;
    bool hasTransfer = false;
    bool hasProblem = false;
    bool hasNotice = false;
    bool hasClipboardOffer = false;
    std::optional<QString> keyWarning;
    QList<SetupOptionID> keySwitch;
    bool hasRecommendation = false;
    bool recommendationNamesModel = false;
    bool wantsCode = false;
    std::optional<QUrl> signInURL;
    QString customName;
    bool loadingModels = false;
    // The model the local server already holds, offered on Ollama's "model" step before the download.
    std::optional<QString> installedOffer;
    // The download's own label, for the button that still offers it then.
    QString downloadLabel;

    static State of(const AISetupController &controller);
};

bool shows(Element element, const State &state);
QList<Element> shown(const State &state);

// "Step 2 of 5"; M is 0 without a provider.
QString counter(const State &state);
// The key warning box's message: the controller's warning, else the question whether the key is another's.
QString keyWarningText(const State &state);

// The host in the picture's address bar: the step's link, else the provider's key page; ChatGPT's sign-in
// host for the chatgpt option when neither gives one, "" for the others.
QString host(std::optional<SetupOptionID> option, const ConnectHelp::Step &step,
             const std::optional<ConnectHelp::Provider> &provider);
QString chatGPTSignInHost();

enum class Inputs { none, key, name, address, model, signInCode };
Inputs inputs(const State &state);

struct Secondary {
    enum class Action { openLink, openSignIn, searchKeyPage, openKeyPage, reloadModels, download };
    Action action = Action::openLink;
    QString label;
    bool enabled = true;
    std::optional<QUrl> url; // what openLink, openSignIn and openKeyPage open; none opens nothing
    bool operator==(const Secondary &) const = default;
};
std::optional<Secondary> secondary(const State &state);

// A help link the pane may open: https on the product's host, the path "/help/connect-ai" itself or that
// followed by "/", "#" or "?". Anything else opens nothing.
std::optional<QUrl> helpURL(const QString &text);

} // namespace StepDetailModel
