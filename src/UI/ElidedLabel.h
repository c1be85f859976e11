#pragma once

#include <QLabel>

class QFontMetrics;

// `text` when it fits `width`, else cut after its last whole word that fits, with "…"; a first word too long
// for the width is cut where it must be. Pure; main thread, as fonts are.
QString elidedAtWord(const QString &text, const QFontMetrics &metrics, int width);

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
