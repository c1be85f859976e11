#pragma once

#include "Net/HTTPTransport.h"
#include "Platform/KeyFormats.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

class AISetupController;

// The options that connect with the user's own API key: a key pasted, typed or offered from the clipboard is
// cleaned and judged against the option's formats, tested with one tiny chat request, and only a working key
// goes to the keyring before any setting is written. The controller owns it and forwards its operations.
// Thread: main thread only; the test's reply is taken on the main thread. Failure: problems with the key
// itself are `keyWarning`; the test's failures go through the controller's `fail`, with no key in them.
class KeyRoute {
public:
    struct KeyTestResult {
        enum class Kind { works, limited, noCredit, badKey, region, noModel, other };
        Kind kind = Kind::other;
        QString text; // `other` only: a ready sentence or "HTTP <status>: <start of body>"
        bool operator==(const KeyTestResult &) const = default;
    };

    // `presetBases`: by preset id, where that option's key test goes instead of the preset's own address.
    KeyRoute(AISetupController &setup, QHash<QString, QString> presetBases);

    void consider(const QString &text, bool fromClipboard);
    void switchToKeyOption(SetupOptionID option);
    void runKeyTest();
    // The application came to the front: a key copied meanwhile in the browser is offered.
    void appBecameActive();
    void clearClipboard(bool clear);
    // Whether a copied key is taken at once instead of offered.
    void setTakesCopiedKey(bool takes) { m_takesCopiedKey = takes; }

    std::optional<QString> keyWarning() const { return m_keyWarning; }
    QList<SetupOptionID> keySwitch() const { return m_keySwitch; }
    std::optional<int> keyChangeCount() const { return m_keyChangeCount; }
    bool offerClearClipboard() const { return m_offerClearClipboard; }
    QString clipboardKind() const { return m_clipboardKind; }
    QString clipboardMasked() const { return m_clipboardMasked; }
    bool hasClipboardOffer() const { return !m_clipboardMasked.isEmpty(); }
    // The steps start again: the warning, its switches and the clipboard offer go.
    void restart();
    // The user went back a step: the warning and its switches go.
    void clearWarning() { warn(std::nullopt); }
    // Takes the clipboard offer's key through the intake, as its button does.
    void takeClipboardOffer();
    void declineClipboardOffer();

    // The tested key is in the keyring: the pending key goes, the connected screen shows `connected`, and the
    // clipboard question is asked only while the copied key is still there.
    void connectedWith(const QString &title, const QString &detail, const std::optional<QString> &warning,
                       const QString &logged);
    // No key to test: back to the paste step with the warning.
    void askForKey();

    static KeyTestResult classifyKeyTest(int status, const QByteArray &body);
    // A sentence for a request that got no reply from `who`; any error but the transport's is worded as the
    // transport's `other`. `typedAddress`: the user gave who's address, so a name that can't be looked up may be
    // misspelled; for an address of our own it only means there is no network.
    static QString networkWords(const HTTPTransport::Failure &failure, const QString &who, bool typedAddress = true);
    static QString networkWords(const std::exception_ptr &error, const QString &who);
    static QString article(const QString &name);

private:
    void warn(const std::optional<QString> &warning, QList<SetupOptionID> switches = {});
    void testAnswered(int generation, SetupOptionID option, const QString &key, const QString &who,
                      const QString &fastModel, const std::optional<int> &status, const QByteArray &body,
                      const std::exception_ptr &error);
    void save(const QString &key, SetupOptionID option, bool limited);
    std::optional<int> clipboardCount() const;
    void setClipboardOffer(const QString &kind, const QString &masked);

    AISetupController &m_setup;
    QHash<QString, QString> m_presetBases;
    std::optional<QString> m_keyWarning;
    QList<SetupOptionID> m_keySwitch;
    std::optional<int> m_keyChangeCount;
    bool m_offerClearClipboard = false;
    bool m_takesCopiedKey = false;
    QString m_clipboardKind;
    QString m_clipboardMasked;
};
