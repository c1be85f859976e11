#pragma once

#include "AI/Research/ResearchSummary.h"
#include "App/Core/ThemePalette.h"

#include <QDateTime>
#include <QWidget>

class QLabel;

// A collapsed research card's body: the one line about the subject, its facts (label and value, the value
// cut at its end rather than wrapped) and the footer with the number of sources and the day researched. Every
// piece is plain text, whatever the web put in it.
// Thread: main only. Failure: none; missing parts are left out.
class ResearchSummaryView : public QWidget {
    Q_OBJECT
public:
    // `created`: the card's creation time, the day shown when the report names none.
    ResearchSummaryView(const ResearchSummary &summary, const QDateTime &created, const ThemePalette &palette,
                        QWidget *parent = nullptr);

    QLabel *lineLabel() const { return m_line; }
    QLabel *footerLabel() const { return m_footer; }
    // The facts' value labels, in order.
    QList<QLabel *> factValues() const { return m_values; }

private:
    QLabel *m_line = nullptr;
    QLabel *m_footer = nullptr;
    QList<QLabel *> m_values;
};
