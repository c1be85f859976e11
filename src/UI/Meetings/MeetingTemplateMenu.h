#pragma once

#include <QToolButton>

class MeetingTemplates;
class WindowState;

// The small "Use a template" menu button over the bottom right corner of the editor page while the offer is
// the menu, one item per meeting template. It keeps no state: an item applies to the page offered at that
// moment, and the offer's closing hides the button.
// Thread: main thread only. Failure: none; the choice's work reports its own.
class MeetingTemplateMenu : public QToolButton {
    Q_OBJECT
public:
    MeetingTemplateMenu(MeetingTemplates &templates, WindowState &window, QWidget *parent = nullptr);

private:
    void follow();
    void applyPalette();

    MeetingTemplates &m_templates;
    WindowState &m_window;
};
