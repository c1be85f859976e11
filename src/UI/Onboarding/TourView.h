#pragma once

#include "Platform/Clock.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class CommandRegistry;
class Prefs;
class QLabel;
class QPushButton;
class SceneRegistry;
struct ThemePalette;

// One page of the guided tour: a freedesktop icon name, its tint, a title and a paragraph.
struct TourStep {
    QString icon;
    QColor color;
    QString title;
    QString text;
    bool operator==(const TourStep &) const = default;
};

// The tour's pages. Chords are read from the command registry, so a page never teaches a key that no
// command answers to. Thread: any (plain values). Failure: none.
namespace Tour {
enum class Build { direct, store };
QList<TourStep> steps(const QString &libraryRoot, const CommandRegistry &commands, Build build = Build::direct);
// The last two parts of the library's path ("Documents/Notes Library"), the one part there is, or the path.
QString libraryPlace(const QString &libraryRoot);
} // namespace Tour

// What ending the tour leaves behind: "hasSeenTour", and the Connect-AI window 0.4 s later for a user who has
// never been through AI setup. It outlives the sheet so that the window still opens after the sheet is gone.
// Thread: main thread only. Failure: none.
class TourFinisher : public QObject {
    Q_OBJECT
public:
    TourFinisher(Prefs &prefs, Clock &clock, SceneRegistry &scenes, QObject *parent = nullptr);
    void finished();

private:
    Prefs &m_prefs;
    Clock &m_clock;
    SceneRegistry &m_scenes;
    ScheduledCall m_openConnectAI;
};

// The "tour" sheet: thirteen pages with Back and Next, "Skip Tour" (Escape) on every page and, on the last,
// "Start Writing" (Return) and "Create a Sample Notebook" while the library has no notebook.
// Thread: main thread only. Failure: none of its own; the sample notebook's failures go to the status line.
class TourView : public QDialog {
    Q_OBJECT
public:
    struct Peers {
        QList<TourStep> steps;
        const ThemePalette &palette;
        TourFinisher &finisher;
        std::function<bool()> libraryIsEmpty;
        std::function<void()> createSampleNotebook;
    };
    explicit TourView(Peers peers, QWidget *parent = nullptr);

    int index() const { return m_index; }
    // Records the tour as seen and closes the sheet ("Skip Tour", "Start Writing", Escape, the sample's button).
    void finish();
    void reject() override { finish(); }

private:
    // Every page's words show whole, and the buttons stay put from page to page: the title and the text are
    // as tall as the tallest page's, and the sheet grows past its usual size only when that needs more.
    void fitTallestPage();
    void showPage();

    Peers m_peers;
    int m_index = 0;
    bool m_finished = false;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_text;
    QList<QLabel *> m_dots;
    QPushButton *m_skip;
    QPushButton *m_back;
    QPushButton *m_next;
    QPushButton *m_sample;
    QPushButton *m_start;
};
