#pragma once

#include <QLabel>

#include <array>

// A label of plain text wrapped to its width that keeps its height for the last few widths asked. Layouts
// ask a wrapped label's height for the same widths many times in one pass (nested forms, the scroll area,
// the window fitting itself), and QLabel lays the whole text out again for every answer.
// Thread: main thread only. Failure: none.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;

private:
    struct Answer {
        int width = -1;
        int height = 0;
    };
    void forget() const;

    // The text the answers are for: setText says nothing to a subclass, so each question compares.
    mutable QString m_text;
    mutable std::array<Answer, 4> m_answers;
    mutable size_t m_next = 0;
};
