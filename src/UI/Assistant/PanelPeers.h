#pragma once

#include "App/Core/ThemePalette.h"
#include "UI/Research/FeedResearch.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>

class AppModel;
class CallQuestions;
class ClaudeService;
class CleanVersionFeature;
class FollowUpDrafter;
class OllamaUpgrade;
class ProactiveEngine;
class RecordingController;
class RecapSharer;

// What the AI column's views read and call: the model, the AI service, the engine with the clean version's
// to-dos and question writer, the call questions, how the "Connect another AI" window opens, and the recorder
// whose summaries the feed shows (none: no summaries), the follow-up drafter (none: no follow-up button) and
// the recap sharer (none: no share button), and the research cards and links the feed shows.
// Thread: main only. Failure: none (references).
struct PanelPeers {
    AppModel &model;
    ClaudeService &claude;
    ProactiveEngine &engine;
    CleanVersionFeature &clean;
    CallQuestions &calls;
    std::function<void()> openConnectAI;
    RecordingController *recorder = nullptr;
    FollowUpDrafter *followUp = nullptr;
    // Shares the page as a recap (none: no share button).
    RecapSharer *recaps = nullptr;
    // Makes the view of the "Ask Notes" tab (none: the tab says asking isn't available yet).
    std::function<QWidget *(QWidget *parent)> libraryTab;
    // Offered under Ollama in the AI button's list (none: no offer).
    OllamaUpgrade *ollamaUpgrade = nullptr;
    // Opens the Settings window (none: the list's "AI Settings…" does nothing).
    std::function<void()> openSettings;
    FeedResearch research;
};

// The small shared looks of the AI column: colours of the palette and of states, the caption and callout
// fonts, the borderless link-style button, the sheets' accent button and wrapped text labels.
// Thread: main only. Failure: none.
namespace PanelStyle {

inline QColor colour(RGBColor rgb) { return QColor::fromRgb(QRgb(rgb)); }
inline QColor orange() { return QColor(0xF5, 0x9E, 0x0B); }
inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
// A colour at `opacity` as a style sheet writes it.
inline QString cssRgba(QColor colour, qreal opacity)
{
    colour.setAlphaF(opacity);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}
QFont font(qreal scale, bool bold = false);
inline QFont caption() { return font(0.85); }
inline QFont callout() { return font(0.95); }
// A flat button drawn as a link in the palette's accent.
QPushButton *linkButton(const QString &title, const ThemePalette &palette, QWidget *parent);
// The "+ Add" link beside an item that can go into the note. Every row has one, so a screen reader names the
// item it adds, not only "+ Add".
QPushButton *addToNoteButton(const QString &item, const ThemePalette &palette, QWidget *parent);
// Draws a link-style button in another palette's accent, as the theme changes.
void recolourLinkButton(QPushButton *button, const ThemePalette &palette);
// The style sheet of a borderless text button in `text` whose focus shows as a border in `focus`, kept clear of
// its words and present (unseen) without the focus, so the button keeps one size.
QString textButtonSheet(const QColor &text, const QColor &focus);
// Gives a plain label another colour.
void recolour(QWidget *widget, const QColor &colour);
// The accent-filled button that does a sheet's main thing.
QPushButton *accentButton(const QString &title, const ThemePalette &palette, QWidget *parent);
// Draws an accent button in another palette's accent, as the theme changes.
void recolourAccentButton(QPushButton *button, const ThemePalette &palette);
// A wrapping label; an invalid colour leaves the palette's own text colour.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent,
              Qt::TextFormat format = Qt::PlainText);
// The same look given to a label made elsewhere (one of a QLabel subclass).
void shapeLabel(QLabel *label, const QFont &font, const QColor &colour, Qt::TextFormat format = Qt::PlainText);
// The font scaled, and semibold when asked.
QFont weighted(QFont font, qreal scale, bool semibold);

} // namespace PanelStyle
