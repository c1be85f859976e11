#pragma once

#include <QWidget>

class SymbolLine;

// The one-line warning of the Getting Started screens: a warning sign and the sentence in orange, wrapping
// as needed. It has no buttons; the screen places its own beside it.
// Thread: main thread only. Failure: none.
class OnboardingProblem : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingProblem(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

private:
    SymbolLine *m_line = nullptr;
};
