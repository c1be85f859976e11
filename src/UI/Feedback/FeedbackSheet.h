#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class FeedbackCard;
class FeedbackFeature;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ViewHost;

// The "Feedback" sheet: the ease-of-use chips, the bug question, the message, what the send includes, how
// the send went and the buttons that follow it. A view over its form, which it shares: a send under way
// keeps the form alive after the sheet is closed.
// Thread: main thread only. Failure: none of its own; the form's outcome is its status line.
class FeedbackSheet : public QDialog {
    Q_OBJECT
public:
    explicit FeedbackSheet(std::shared_ptr<FeedbackCard> card, QWidget *parent = nullptr);
    ~FeedbackSheet() override;

private:
    // A checkable chip that runs `choose` whenever it becomes checked.
    QPushButton *chip(const QString &text, const QString &name, std::function<void()> choose);
    void refresh();

    std::shared_ptr<FeedbackCard> m_card;
    QList<QPushButton *> m_ratingChips;
    QPushButton *m_yes;
    QPushButton *m_no;
    QPlainTextEdit *m_message;
    QLabel *m_status;
    QPushButton *m_email;
    QPushButton *m_copy;
    QPushButton *m_done;
    QPushButton *m_cancel;
    QPushButton *m_send;
};

namespace FeedbackViews {
// The sheet's view.
void install(ViewHost &host, FeedbackFeature &feature);
} // namespace FeedbackViews
