#pragma once

#include <QLabel>

// Plain text on one line that ends in "…" when the label is narrower than the text, elided again whenever it
// is resized; the whole text is its tooltip. Asks for the text's full width, and takes less.
// Thread: main thread only. Failure: none.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    QString m_full;
};
