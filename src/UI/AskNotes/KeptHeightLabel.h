#pragma once

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QResizeEvent>

// A word-wrapped label of the Ask Notes conversation that remembers its height at each width. Every growth of a
// streaming answer invalidates the conversation's layouts, and a label lays its whole text out again for each
// height it is asked, though its text, font and width did not change. The heights are forgotten when the text,
// the font, the style or the contents margins change.
// Thread: main only. Failure: none.
class KeptHeightLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        if (m_measuredText != text()) {
            m_heights.clear();
            m_measuredText = text();
        }
        const auto known = m_heights.constFind(width);
        if (known != m_heights.cend())
            return known.value();
        const int height = QLabel::heightForWidth(width);
        m_heights.insert(width, height);
        return height;
    }

protected:
    // What else the heights came from.
    virtual void forgetMeasures() { m_heights.clear(); }

    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
            forgetMeasures();
            break;
        case QEvent::Resize:
            // Only the width shapes the text, yet a rich-text label lays its text out again after any resize:
            // while an answer grows, the column hands each label a pixel more or less height and back.
            if (static_cast<QResizeEvent *>(event)->oldSize().width() == width())
                return QFrame::event(event);
            break;
        default:
            break;
        }
        return QLabel::event(event);
    }

private:
    mutable QString m_measuredText;
    mutable QHash<int, int> m_heights;
};
