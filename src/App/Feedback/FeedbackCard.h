#pragma once

#include "App/Feedback/Feedback.h"
#include "App/Feedback/ReportSendState.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FeedbackOutbox;

// The feedback form without its widgets: the rating, the bug answer and the message, the body it builds
// and sends through the outbox, and the e-mail way instead. A send keeps its card alive until `deliver`
// has ended, so closing the sheet meanwhile loses nothing: the outcome still lands (and a body not sent is
// still kept) after the sheet is gone.
// Thread: main thread only. Failure: none of its own; the outcome is `state`.
class FeedbackCard : public QObject, public std::enable_shared_from_this<FeedbackCard> {
    Q_OBJECT
public:
    struct Needs {
        // Gone when the application's model is.
        QPointer<FeedbackOutbox> outbox;
        // The library's root folder, scrubbed from the message; empty for none.
        std::function<QString()> library;
        // The short name of the AI that is ready, fixed when the card is made.
        std::optional<QString> provider;
        Feedback::MailHandOff mail;
        // The user's home folder, scrubbed to "~".
        QString home;
    };

    // The ease-of-use choices, in the order shown.
    struct Choice {
        int value;
        QString label;
    };
    static const QList<Choice> &ratings();

    static std::shared_ptr<FeedbackCard> make(Needs needs);
    ~FeedbackCard() override;

    std::optional<int> rating() const { return m_rating; }
    void setRating(std::optional<int> rating);
    std::optional<bool> hasBug() const { return m_hasBug; }
    void setHasBug(std::optional<bool> hasBug);
    const QString &message() const { return m_message; }
    void setMessage(const QString &message);
    const ReportSendState &state() const { return m_state; }
    const std::optional<QString> &provider() const { return m_needs.provider; }

    // A rating is chosen and nothing is under way or done.
    bool canSend() const;
    // Sends the form; the outcome lands in `state` once the outbox has delivered it.
    void send();
    // Hands the answers to the mail program; only once a mail program took them is a body sent before
    // withdrawn from the outbox. When none did, the body stays and `mailState` says so.
    void emailInstead();
    Feedback::MailHandOffState mailState() const { return m_mailState; }
    // The mail `emailInstead` hands over, from the answers as they stand.
    MailDraft mail() const;

    // The body `send` builds from the answers as they stand.
    QByteArray body() const;

Q_SIGNALS:
    void answersChanged();
    void stateChanged();
    void mailStateChanged();
    // A mail program took the mail.
    void mailed();

private:
    explicit FeedbackCard(Needs needs);
    QString scrubbedMessage() const;
    void setState(ReportSendState state);
    void setMailState(Feedback::MailHandOffState state);

    Needs m_needs;
    std::optional<int> m_rating;
    std::optional<bool> m_hasBug;
    QString m_message;
    ReportSendState m_state{ReportSendState::Editing{}};
    Feedback::MailHandOffState m_mailState = Feedback::MailHandOffState::none;
    std::optional<QByteArray> m_submitted;
};
