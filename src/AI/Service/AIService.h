#pragma once

class HTTPTransport;
class Prefs;

#include "AI/Service/ClaudeService.h"
#include "Platform/Clock.h"

#include <QObject>

#include <memory>

class AppModel;
struct AppServices;

// The AI service as the application builds it: the one ClaudeService over the application's settings,
// clock, transport and AI keyring, with the sessions of the back ends this build has, the start's clean-ups
// and the quit that ends every session. While no back end is saved it follows the default every minute.
// Thread: main thread only. Failure: none of its own; the service says its trouble as statuses.
class AIService : public QObject {
    Q_OBJECT
public:
    // `factory` makes the sessions; none gives the command-line back ends of this build.
    AIService(AppModel &model, AppServices &services, ClaudeService::SessionFactory factory = {},
              QObject *parent = nullptr);
    ~AIService() override;

    ClaudeService &claude() const { return *m_claude; }
    // Marks a notebook never to be sent to any AI, or clears the mark; marking it ends every pooled session,
    // so no conversation holds its pages any longer.
    void setClaudePrivate(const QString &notebookID, bool isPrivate);
    // The keyring items of the purpose "ai".
    KeychainStore aiKeys() const;

    // The sessions this build can make without the HTTP and on-device back ends.
    static ClaudeService::SessionFactory commandLineSessions(CLIHost host, Clock &clock);
    // The command-line tools' sessions, and the HTTP chat (over `transport`) and on-device ones.
    static ClaudeService::SessionFactory allSessions(CLIHost host, Clock &clock, HTTPTransport &transport, Prefs &prefs);

private:
    void registerWith(AppServices &services);
    void followDefaultLater();

    AppModel &m_model;
    AppServices &m_services;
    ClaudeService *m_claude;
    ScheduledCall m_follow;
};
