#pragma once

#include "AI/Backends/ClaudeCLI.h"

#include <QColor>
#include <QWidget>

// The chosen AI's status as a small filled circle whose colour says how things stand and whose hover text
// says what. Thread: main thread only. Failure: none.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget *parent = nullptr);

    // `name`: the chosen AI's name.
    void setStatus(const ClaudeCLI::Status &status, const QString &name);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};
