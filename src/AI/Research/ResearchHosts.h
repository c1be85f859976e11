#pragma once

#include <QString>
#include <QUrl>

// Where research and link requests go: the services' published addresses, or, for a walkthrough against a
// stub, all of them at the one address `VELT_RESEARCH_BASE` names. That setting is taken only for http to this
// machine or for https, so no environment sends a key or a subject anywhere in the clear.
// Thread: any (a value). Failure: none; a refused setting leaves the published addresses.
struct ResearchHosts {
    QUrl tavily{QStringLiteral("https://api.tavily.com")};
    QUrl anthropic{QStringLiteral("https://api.anthropic.com")};
    QUrl openAI{QStringLiteral("https://api.openai.com")};
    QUrl xai{QStringLiteral("https://api.x.ai")};
    QUrl gemini{QStringLiteral("https://generativelanguage.googleapis.com")};
    QUrl secWww{QStringLiteral("https://www.sec.gov")};
    QUrl secData{QStringLiteral("https://data.sec.gov")};
    // Empty: the chosen preset's own base address. Set only for a stand-in, so that a walkthrough sends no
    // request past the stub whichever preset it chose.
    QUrl openRouter;
    // Targets of written links, never fetched.
    QUrl linkedIn{QStringLiteral("https://www.linkedin.com")};
    QUrl google{QStringLiteral("https://www.google.com")};
    // The grounding redirects a Gemini reply cites, followed to learn where they lead.
    QUrl groundingRedirects{QStringLiteral("https://vertexaisearch.cloud.google.com")};

    // Every host at `base` (its path kept in front of each request's own); an empty base gives the published ones.
    static ResearchHosts at(const QUrl &base);
    // What `VELT_RESEARCH_BASE` asks for, refused as `at` would refuse it.
    static ResearchHosts fromEnvironment();

    // `path` (starting with "/", percent-encoded as it is sent) under `host`, whatever slashes the host's own
    // path ends in.
    static QUrl under(const QUrl &host, const QString &path);
};
