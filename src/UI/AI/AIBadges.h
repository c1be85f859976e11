#pragma once

#include "AI/Backends/AIConnection.h"

#include <QWidget>

#include <optional>

class QLabel;
class WindowState;
struct ThemePalette;

// The capsule on an AI that connects with an API key: "Free API key" for Google Gemini (with a line saying
// Velt walks the user through getting one, until it is connected), "API key needed" for any other preset.
// Screen readers hear the badge's words as its name. It recolours when the window's theme changes; a view
// that holds only the window's palette (which changes in place) gets that through the palette-change event.
// Thread: main only. Failure: none.
class KeyNeededBadge : public QWidget {
    Q_OBJECT
public:
    KeyNeededBadge(WindowState &window, const std::optional<QString> &providerID, bool connected,
                   QWidget *parent = nullptr);
    KeyNeededBadge(const ThemePalette &palette, const std::optional<QString> &providerID, bool connected,
                   QWidget *parent = nullptr);

    static QString title(const std::optional<QString> &providerID);
    // The line beside the capsule; none once connected and for every preset but Gemini.
    static std::optional<QString> walkThrough(const std::optional<QString> &providerID, bool connected);
    static QString help(const std::optional<QString> &providerID, bool connected);

    QLabel *capsule() const { return m_capsule; }
    // None when the badge has no second line.
    QLabel *walkThroughLabel() const { return m_line; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyPalette();

    const ThemePalette &m_palette;
    QLabel *m_capsule;
    QLabel *m_line = nullptr;
};

// The badges of one of the user's AIs in a list: a key connection's key badge, as connected; nothing for the
// others. Thread: main only. Failure: none.
class AIBadges : public QWidget {
    Q_OBJECT
public:
    AIBadges(WindowState &window, const AIConnection &connection, QWidget *parent = nullptr);
    AIBadges(const ThemePalette &palette, const AIConnection &connection, QWidget *parent = nullptr);

    // None for a connection without a key.
    KeyNeededBadge *keyBadge() const { return m_key; }

private:
    void add(KeyNeededBadge *badge);

    KeyNeededBadge *m_key = nullptr;
};
