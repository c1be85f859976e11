#include "UI/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

QString elidedAtWord(const QString &text, const QFontMetrics &metrics, int width)
{
    // Measured as elidedText measures, so a text it keeps whole is kept whole here too.
    const QString cut = metrics.elidedText(text, Qt::ElideRight, width);
    if (cut == text || !cut.endsWith(QChar(0x2026)))
        return cut;
    QString kept = cut.chopped(1);
    // The cut fell inside a word unless a blank follows what is kept.
    if (kept.size() < text.size() && !text.at(kept.size()).isSpace()) {
        qsizetype blank = kept.size() - 1;
        while (blank >= 0 && !kept.at(blank).isSpace())
            --blank;
        if (blank > 0)
            kept.truncate(blank);
    }
    // No blank or stray punctuation before the ellipsis: "good morning…", not "good morning, …".
    static const QString trailing = QStringLiteral(",;:.-\u2013\u2014");
    while (!kept.isEmpty() && (kept.back().isSpace() || trailing.contains(kept.back())))
        kept.chop(1);
    return kept.isEmpty() ? cut : kept + QChar(0x2026);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(m_full.toHtmlEscaped());
    setText(m_full);
}

QSize ElidedLabel::sizeHint() const
{
    // A pixel or two more than the advance: elidedText measures the laid-out line, which can round wider.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_full) + 2 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const { return {20, sizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font (the theme's, a larger text setting) changes where the text must end.
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width())); }
