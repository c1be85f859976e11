/*
 * Holds the user's answers to the feedback form and sends them through the outbox or, instead, by
 * mail. The setters announce real changes, `send` turns the answers into JSON and follows the
 * delivery in the card's state, and `emailInstead` writes the same answers as a mail. The two
 * routes share the last submitted bytes, so that a mail taken by a program can withdraw the copy
 * in the outbox. The message is scrubbed on both routes.
 */
#include "App/Feedback/FeedbackCard.h"

#include "App/Feedback/FeedbackOutbox.h"
#include "App/Feedback/FeedbackPayloads.h"
#include "Platform/ProgramHandOver.h"

FeedbackCard::FeedbackCard(Needs needs) : m_needs(std::move(needs)) {}

// A mail program still running holds the user's new message: it outlives the card.
FeedbackCard::~FeedbackCard() { letProgramsOutlive(this); }

// `send` and `emailInstead` take shared and weak pointers to the card, so it has to be owned by a
// shared pointer before either is called.
std::shared_ptr<FeedbackCard> FeedbackCard::make(Needs needs)
{
    return std::shared_ptr<FeedbackCard>(new FeedbackCard(std::move(needs)));
}

// Kept in rising order from 1 without gaps, because `mail` finds the label of rating n at index n
// - 1.
const QList<FeedbackCard::Choice> &FeedbackCard::ratings()
{
    static const QList<Choice> choices{{1, QStringLiteral("Hard")},
                                       {2, QStringLiteral("Okay")},
                                       {3, QStringLiteral("Good")},
                                       {4, QStringLiteral("Great")}};
    return choices;
}

// An equal value ends here without a signal, so a view that writes the value back on
// `answersChanged` starts no loop. The other setters do the same.
void FeedbackCard::setRating(std::optional<int> rating)
{
    if (m_rating == rating)
        return;
    m_rating = rating;
    Q_EMIT answersChanged();
}

void FeedbackCard::setHasBug(std::optional<bool> hasBug)
{
    if (m_hasBug == hasBug)
        return;
    m_hasBug = hasBug;
    Q_EMIT answersChanged();
}

void FeedbackCard::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT answersChanged();
}

void FeedbackCard::setState(ReportSendState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// A rating is the one answer required. States other than Sending and Sent allow another try, so a
// failed report can be sent again.
bool FeedbackCard::canSend() const
{
    return m_rating && !m_state.is<ReportSendState::Sending>() && !m_state.is<ReportSendState::Sent>();
}

QString FeedbackCard::scrubbedMessage() const
{
    // The library's folder is asked for at each scrub, not stored, and is empty when there is no
    // outbox or no function to ask.
    const QString library = m_needs.outbox && m_needs.library ? m_needs.library() : QString();
    return FeedbackPayloads::scrub(m_message.trimmed(), m_needs.home, library);
}

namespace {

// `setRating` takes any number, so this check keeps one outside 1 to 4 out of the report and out
// of the index into `ratings()`.
bool isRating(const std::optional<int> &rating) { return rating && *rating >= 1 && *rating <= 4; }

std::optional<QString> nonEmpty(const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); }

} // namespace

// Questions without an answer are not filled in, and a message empty after trimming and scrubbing
// counts as none.
QByteArray FeedbackCard::body() const
{
    FeedbackPayloads::Feedback body = FeedbackPayloads::feedback();
    if (isRating(m_rating))
        body.rating = QString::number(*m_rating);
    if (m_hasBug)
        body.hasBug = *m_hasBug ? QStringLiteral("yes") : QStringLiteral("no");
    body.message = nonEmpty(scrubbedMessage());
    body.provider = m_needs.provider;
    return FeedbackPayloads::json(body);
}

void FeedbackCard::send()
{
    if (!canSend() || !m_needs.outbox)
        return;
    // Set before the delivery starts: the continuation runs synchronously, at once if the future
    // has already finished, and a later Sending would overwrite its outcome. It also makes a
    // second `send` return early.
    setState({ReportSendState::Sending{}});
    const QByteArray bytes = body();
    // Kept because `withdraw` is given the report's exact bytes.
    m_submitted = bytes;
    // The card stays until the outcome has landed, whoever else still holds it.
    m_needs.outbox->deliver(bytes).then(QtFuture::Launch::Sync, [self = shared_from_this()](
                                                                     const FeedbackOutbox::Outcome &outcome) {
        self->setState(ReportSendState::after(outcome, [](const QString &error) {
            return error == u"too_large" ? QStringLiteral("It's too long to send this way.")
                                         : QStringLiteral("Velt's feedback service couldn't accept it.");
        }));
    });
}

MailDraft FeedbackCard::mail() const
{
    QStringList lines;
    // A rating of 3 reads "How easy is Velt to use? 3 (Good)".
    if (isRating(m_rating))
        lines.append(QStringLiteral("How easy is Velt to use? %1 (%2)").arg(*m_rating).arg(ratings()[*m_rating - 1].label));
    if (m_hasBug)
        lines.append(QStringLiteral("Found a bug? ") + (*m_hasBug ? QStringLiteral("Yes") : QStringLiteral("No")));
    // The leading line feed, added to the one from the join, puts a blank line between the answers
    // and the message.
    if (const QString message = scrubbedMessage(); !message.isEmpty())
        lines.append(u'\n' + message);
    return Feedback::email(m_needs.provider.value_or(QStringLiteral("none connected")), lines.join(u'\n'));
}

void FeedbackCard::emailInstead()
{
    if (m_mailState == Feedback::MailHandOffState::waiting)
        return;
    // Has to come before `compose`, which may answer at once; set afterwards, it would replace
    // that answer and the card would stay waiting.
    setMailState(Feedback::MailHandOffState::waiting);
    // Not kept alive for the answer: a card let go meanwhile (its sheet closed) leaves its copy in the outbox,
    // which sends it by itself.
    m_needs.mail.compose(mail(), {}, this, [weak = weak_from_this(), submitted = m_submitted](bool taken) {
        // `submitted` was copied when the mail was started, so a report sent while the mail
        // program is open is not the one withdrawn.
        const std::shared_ptr<FeedbackCard> self = weak.lock();
        if (!self)
            return;
        if (!taken) {
            self->setMailState(Feedback::MailHandOffState::notTaken);
            return;
        }
        // Reached only when a program took the mail; until then the outbox keeps its copy. There
        // is nothing to withdraw if the card never sent.
        if (submitted && self->m_needs.outbox)
            self->m_needs.outbox->withdraw(*submitted);
        self->setMailState(Feedback::MailHandOffState::none);
        Q_EMIT self->mailed();
    });
}

void FeedbackCard::setMailState(Feedback::MailHandOffState state)
{
    if (m_mailState == state)
        return;
    m_mailState = state;
    Q_EMIT mailStateChanged();
}
