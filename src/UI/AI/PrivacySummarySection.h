#pragma once

#include "AI/Service/PrivacySummary.h"

#include <QGroupBox>
#include <QList>

#include <optional>

class ClaudeService;
class Prefs;
class QVBoxLayout;

// "Where your notes go": one row per destination of the privacy summary, drawn afresh whenever the chosen AI
// or any stored AI setting changes.
// Thread: main thread only. Failure: none.
class PrivacySummarySection : public QGroupBox {
    Q_OBJECT
public:
    PrivacySummarySection(ClaudeService &claude, Prefs &prefs, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    Prefs &m_prefs;
    QVBoxLayout *m_rows;
    std::optional<QList<PrivacySummary::Line>> m_shown;
};
