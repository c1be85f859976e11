/*
 * Turns the outbox's outcome for one report into the state its sheet shows, with a sentence ready
 * for the two cases that leave only e-mail.
 */
#include "App/Feedback/ReportSendState.h"

#include "Platform/Overloaded.h"

QString ReportSendState::notKeptSentence()
{
    return QStringLiteral("Velt couldn't send it or save it for later. Send it by email instead.");
}

ReportSendState ReportSendState::after(const FeedbackOutbox::Outcome &outcome,
                                       const std::function<QString(const QString &error)> &refusal)
{
    using Outcome = FeedbackOutbox::Outcome;
    // std::visit needs a case for each alternative, so a new outcome without one won't compile.
    // `refusal` is called for Rejected only.
    return std::visit(Overloaded{
                          [](const Outcome::Sent &) { return ReportSendState{Sent{}}; },
                          [](const Outcome::Kept &) { return ReportSendState{Kept{}}; },
                          [](const Outcome::NotKept &) { return ReportSendState{TurnedDown{notKeptSentence()}}; },
                          [&refusal](const Outcome::Rejected &rejected) {
                              return ReportSendState{TurnedDown{refusal(rejected.error)}};
                          },
                      },
                      outcome.value);
}
