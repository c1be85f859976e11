#pragma once
#include "App/Core/ThemePalette.h"


#include <QObject>
#include <QString>

#include <optional>

struct AppServices;
class Prefs;

// Window-facing state that the window and the editor column show: the side panel (remembered), the theme, the
// request that the page title take the focus, the user's fresh first page with its example link, and the one
// new page for which meeting templates are offered.
// Thread: main thread only. Failure: none.
class WindowState : public QObject {
    Q_OBJECT
public:
    explicit WindowState(Prefs &prefs, QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    bool showClaudePanel() const { return m_showClaudePanel; }
    // Also writes "showClaudePanel".
    void setShowClaudePanel(bool show);
    // Shows the panel at its advice tab.
    void showAdvice();

    // Handed in by the window; the editor session sends the page its colours.
    const ThemePalette &palette() const { return m_palette; }
    void setPalette(const ThemePalette &palette);

    bool focusTitleRequested() const { return m_focusTitleRequested; }
    void setFocusTitleRequested(bool requested);

    // The user's first page, on which the example link shows until they type.
    const std::optional<QString> &freshPageID() const { return m_freshPageID; }
    void setFreshPageID(const std::optional<QString> &id);
    bool exampleLinkHidden() const { return m_exampleLinkHidden; }
    void setExampleLinkHidden(bool hidden);

    // The one page for which meeting templates are offered, for the rest of the run: leaving it keeps the
    // offer, a later new page takes it over, and choosing from the offer clears it.
    const std::optional<QString> &templateOfferPageID() const { return m_templateOfferPageID; }
    void setTemplateOfferPageID(const std::optional<QString> &id);

Q_SIGNALS:
    void showClaudePanelChanged();
    void paletteChanged();
    void focusTitleRequestedChanged();
    // The fresh page or whether its example link is hidden.
    void exampleLinkChanged();
    void templateOfferPageIDChanged();

private:
    Prefs &m_prefs;
    bool m_showClaudePanel = true;
    ThemePalette m_palette = ThemePalette::graphite();
    bool m_focusTitleRequested = false;
    std::optional<QString> m_freshPageID;
    bool m_exampleLinkHidden = false;
    std::optional<QString> m_templateOfferPageID;
};
