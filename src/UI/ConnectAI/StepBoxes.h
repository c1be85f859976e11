#pragma once

#include "AI/Setup/AISetupController.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>

class QLabel;
class QPainter;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct ThemePalette;

// The boxes a guided step places around its instructions: the key explainer, the Ollama model advice, the
// key found on the clipboard, the warning about a pasted key, the step's problem, a download's progress and
// the "Having trouble?" list. Each shows what it is given and keeps no setup state; the owner calls
// `recolour` after a theme change so that the colours set on labels and icons follow.
// Thread: main thread only. Failure: none; every text is shown as plain text, however long, wrapped.

// A theme role's colour at an opacity, as the step views paint and colour their labels.
QColor themeColour(quint32 rgb, qreal opacity = 1.0);
// Fills `rect` with a rounded rectangle of `colour`, drawn once per size and colour and kept in the pixmap
// cache: the steps repaint whole panes of such boxes on every step.
void fillRounded(QPainter &painter, const QRect &rect, qreal radius, const QColor &colour);

// Draws an accent button (PanelStyle's) in another palette's accent, as the theme changes.
void recolourAccent(QPushButton *button, const ThemePalette &palette);

// A symbol before a wrapping text, both in one colour.
class SymbolLine : public QWidget {
    Q_OBJECT
public:
    SymbolLine(const QString &symbol, const QFont &font, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    void setColour(const QColor &colour);

private:
    QString m_symbol;
    QLabel *m_icon;
    QLabel *m_text;
    QColor m_colour;
};

// A box with 12 points of room on a rounded fill; the fill is read from the theme on every paint.
class StepBox : public QFrame {
    Q_OBJECT
public:
    StepBox(std::function<QColor()> fill, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_fill;
    QVBoxLayout *m_column;
};

class APIKeyExplainerView : public QWidget {
    Q_OBJECT
public:
    APIKeyExplainerView(const ConnectHelp::Explainer &explainer, const ThemePalette &palette, QWidget *parent = nullptr);
};

class RecommendationBox : public StepBox {
    Q_OBJECT
public:
    RecommendationBox(AISetupController &setup, const ThemePalette &palette, QWidget *parent = nullptr);
    void present(const OllamaRecommendation &recommendation, bool showSmaller);
    void recolour();
    QPushButton *smallerButton() const { return m_smaller; }

private:
    AISetupController &m_setup;
    const ThemePalette &m_palette;
    SymbolLine *m_memory;
    QLabel *m_reason;
    QPushButton *m_smaller;
};

class ClipboardOfferBox : public StepBox {
    Q_OBJECT
public:
    ClipboardOfferBox(AISetupController &setup, const ThemePalette &palette, QWidget *parent = nullptr);
    void present(const AISetupController::ClipboardOffer &offer);
    void recolour();
    static QString sentence(const AISetupController::ClipboardOffer &offer);

private:
    AISetupController &m_setup;
    const ThemePalette &m_palette;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_use;
};

class KeyWarningBox : public StepBox {
    Q_OBJECT
public:
    KeyWarningBox(AISetupController &setup, QWidget *parent = nullptr);
    // The switch buttons come from the controller's `keySwitch`, whatever the message.
    void present(const QString &message);
    QList<QPushButton *> switchButtons() const { return m_buttons; }

private:
    AISetupController &m_setup;
    SymbolLine *m_message;
    QWidget *m_row;
    QList<QPushButton *> m_buttons;
    QList<SetupOptionID> m_shownSwitches;
};

class ProblemBox : public StepBox {
    Q_OBJECT
public:
    explicit ProblemBox(QWidget *parent = nullptr);
    // Details are shown with anything key-shaped removed, in a scrolling box that never grows past its height.
    void present(const AISetupProblem &problem);
    QToolButton *detailsToggle() const { return m_toggle; }
    QPlainTextEdit *details() const { return m_details; }

private:
    SymbolLine *m_message;
    QToolButton *m_toggle;
    QPlainTextEdit *m_details;
    std::optional<QString> m_shownDetails;
};

class TransferView : public QWidget {
    Q_OBJECT
public:
    explicit TransferView(QWidget *parent = nullptr);
    void present(const AISetupController::Transfer &transfer);
    QProgressBar *bar() const { return m_bar; }
    QString caption() const;

private:
    QProgressBar *m_bar;
    QLabel *m_caption;
};

class TroubleView : public QWidget {
    Q_OBJECT
public:
    struct Contents {
        QList<ConnectHelp::Trouble> step;
        QList<ConnectHelp::Trouble> general;
        std::optional<std::pair<QString, QString>> more; // provider name, help page
        bool operator==(const Contents &) const = default;
    };

    TroubleView(const ThemePalette &palette, std::function<void(const QString &)> openHelp, QWidget *parent = nullptr);
    // Rebuilt only when the contents change, and only once the list is open; a new step's list starts closed.
    void present(const Contents &contents);
    void setOpen(bool open);
    bool isOpen() const;
    void recolour();
    QWidget *content() const { return m_content; }

private:
    void rebuild();

    const ThemePalette &m_palette;
    std::function<void(const QString &)> m_openHelp;
    QToolButton *m_toggle;
    QWidget *m_content;
    Contents m_contents;
    bool m_stale = false;
    QPointer<QPushButton> m_moreButton;
};
