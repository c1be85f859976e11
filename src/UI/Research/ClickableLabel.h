#pragma once

#include <QLabel>
#include <QMouseEvent>

#include <functional>

// A label of plain text that does something when clicked anywhere on it: a title that wraps over two lines,
// which a push button cannot, and whose "&" stays a character rather than a mnemonic.
// Thread: main only. Failure: none.
class ClickableLabel : public QLabel {
public:
    explicit ClickableLabel(const QString &text, QWidget *parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }
};
