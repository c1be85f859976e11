#pragma once

#include "App/Feedback/Feedback.h"
#include "App/Feedback/FeedbackOutbox.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class FeedbackCard;
struct AppServices;

// Feedback for the whole application: the one outbox (started by a start step, so it flushes once the
// library is read and then every fifteen minutes), the e-mail hand-off every report sheet uses, the command
// "Send Feedback…" and the "feedback" sheet, whose view makes its form with `newCard`.
// Thread: main thread only. Failure: none of its own; the outbox and the form carry their outcomes.
class FeedbackFeature : public QObject {
    Q_OBJECT
public:
    // The short name of the AI that is ready now; none while none is.
    using Provider = std::function<std::optional<QString>()>;

    // Where the outbox keeps its queue, where it posts and how; `{}` in the application.
    struct Outbox {
        QString folder = FeedbackOutbox::defaultDirectory();
        QUrl endpoint;         // empty: the service's address (or the environment's stand-in)
        FeedbackOutbox::Post post{}; // none: the feedback sender
    };

    FeedbackFeature(AppModel &model, AppServices &services, Provider provider, Outbox outbox,
                    QObject *parent = nullptr);
    ~FeedbackFeature() override;

    static QString sheetID() { return QStringLiteral("feedback"); }

    FeedbackOutbox &outbox() const { return *m_outbox; }
    // How mails leave.
    Feedback::MailHandOff &mail() { return m_mail; }
    // A fresh form over the outbox, naming the AI that is ready now.
    std::shared_ptr<FeedbackCard> newCard() const;

private:
    void registerWith(AppServices &services);

    AppModel &m_model;
    Provider m_provider;
    FeedbackOutbox *m_outbox;
    Feedback::MailHandOff m_mail = Feedback::MailHandOff::system();
};
