/*
 * Remembers the heights worked out for up to four widths and drops them when the text, font, style
 * or contents rectangle changes.
 */
#include "UI/WrappedLabel.h"

#include <QEvent>

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const
{
    if (text() != m_text) {
        forget();
        m_text = text();
    }
    for (const Answer &answer : m_answers)
        if (answer.width == width)
            return answer.height;
    const int height = QLabel::heightForWidth(width);
    // The slots are filled in turn: a fifth width overwrites the oldest answer.
    m_answers[m_next] = {width, height};
    m_next = (m_next + 1) % m_answers.size();
    return height;
}

bool WrappedLabel::event(QEvent *event)
{
    // What else sets the text's lines: its font, the style's metrics, the room inside the margins.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::Polish:
        forget();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void WrappedLabel::forget() const
{
    // Slots go back to width -1, which marks them as unused.
    m_answers.fill({});
    m_next = 0;
}
