#include "AI/Panel/CallQuestions.h"

QString CallQuestions::waitingText(const std::optional<QString> &problem)
{
    if (!problem)
        return QStringLiteral("Listening for questions from the call\u2026");
    return QStringLiteral("Questions from the call need a transcript. ") + *problem;
}

const QString &CallQuestions::refreshHelp()
{
    static const QString text = QStringLiteral("Asks your AI for questions from what's been said, now");
    return text;
}
