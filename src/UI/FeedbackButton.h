#pragma once

#include <QPushButton>

class SheetHost;

// The bottom bar's "Feedback" capsule: dark text on amber in every theme; a click asks for the feedback
// sheet. Thread: main thread only. Failure: none.
class FeedbackButton : public QPushButton {
    Q_OBJECT
public:
    explicit FeedbackButton(SheetHost &sheets, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
