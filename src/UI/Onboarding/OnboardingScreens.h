#pragma once

#include <QWidget>

class ImportStepsView;
class OnboardingController;
class OnboardingProblem;
class OnboardingTile;
class QLabel;
class QKeyEvent;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SymbolLine;
struct ThemePalette;

// The two later screens of the Getting Started window. Both only show the controller and call it: the
// meetings screen offers the meeting nudge ("Turn On" / "Not Now", or the problem and "Continue"); the
// notes screen shows the six tiles and, once a source is chosen, that source's import steps over the
// controller's own wizard. Return presses the screen's default button.
// Thread: main thread only. Failure: none of their own; the controller's and the wizard's sentences stand
// on them.

// One Getting Started page: a scrolling column padded 36, 18 between rows, centred, at most `maximumWidth`.
class OnboardingPage : public QWidget {
    Q_OBJECT
public:
    OnboardingPage(int maximumWidth, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

private:
    QVBoxLayout *m_column;
};

class OnboardingMeetingsScreen : public QWidget {
    Q_OBJECT
public:
    OnboardingMeetingsScreen(OnboardingController &flow, const ThemePalette &palette, QWidget *parent = nullptr);

    QPushButton *turnOnButton() const { return m_turnOn; }
    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *continueButton() const { return m_continue; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void recolour();
    void moveOn();

    OnboardingController &m_flow;
    const ThemePalette &m_palette;
    QLabel *m_subtitle;
    QWidget *m_asking;
    OnboardingProblem *m_problem;
    QWidget *m_choice;
    QPushButton *m_turnOn;
    QPushButton *m_notNow;
    QPushButton *m_continue;
};

class OnboardingNotesScreen : public QWidget {
    Q_OBJECT
public:
    OnboardingNotesScreen(OnboardingController &flow, const ThemePalette &palette, QWidget *parent = nullptr);

    // The tiles in their order: "onenote", "appleNotes", "evernote", "notion", "keep", "fresh".
    static const QStringList &tileIDs();
    // The symbol each tile shows; "doc" for an id it does not know.
    static QString symbolFor(const QString &tileID);
    QList<OnboardingTile *> tiles() const { return m_tiles; }
    bool showsSteps() const;
    SymbolLine *connectedLine() const { return m_connected; }

private:
    void refresh();
    void recolour();
    void chooseAnotherApp();

    OnboardingController &m_flow;
    const ThemePalette &m_palette;
    QStackedWidget *m_layouts;
    SymbolLine *m_connected;
    QLabel *m_subtitle;
    QList<OnboardingTile *> m_tiles;
    OnboardingProblem *m_problem;
    QWidget *m_stepsPage;
    ImportStepsView *m_steps = nullptr;
    QWidget *m_footer;
};
