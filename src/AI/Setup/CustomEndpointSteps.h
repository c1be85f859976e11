#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class AISetupController;

// The "Not listed" option's own steps before its key test: the service's name (a known one switches to its
// option), its base address (repaired by fixed rules, each repair listed) and the model, proposed from the
// service's own list. The controller owns it and forwards its operations.
// Thread: main thread only; the model list is taken on the main thread. Failure: a name, address or model
// that can't be used goes through the controller's `fail`; the model list never stops the flow, it sets
// `modelListProblem` instead.
class CustomEndpointSteps {
public:
    struct FixedAddress {
        QString address;
        QStringList fixes;
        bool operator==(const FixedAddress &) const = default;
    };

    explicit CustomEndpointSteps(AISetupController &setup) : m_setup(setup) {}

    void nameEntered();
    void addressEntered();
    void modelChosen();
    void fetchModels();
    void searchForKeyPage();

    QStringList addressFixes() const { return m_addressFixes; }
    QStringList availableModels() const { return m_availableModels; }
    std::optional<QString> modelListProblem() const { return m_modelListProblem; }
    bool loadingModels() const { return m_loadingModels; }
    // The steps start again: the last address's repairs and model list are forgotten.
    void restart();

    // The repaired base address and what was changed; none when the text is no usable web address.
    static std::optional<FixedAddress> fixAddress(const QString &typed);
    // The chat models of a model-list reply, sorted and each once.
    static QStringList modelIDs(const QByteArray &reply);

private:
    void modelsRead(int generation, const QStringList &ids, const std::optional<QString> &problem);

    AISetupController &m_setup;
    QStringList m_addressFixes;
    QStringList m_availableModels;
    std::optional<QString> m_modelListProblem;
    bool m_loadingModels = false;
};
