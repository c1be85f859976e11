#pragma once

#include "App/Editing/FormatBarModel.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

class EditorBridge;
class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;

// The look of the format bar's icon buttons: a small rounded chip, tinted while its style applies at
// the caret. The symbol is drawn as a glyph in the button's text colour, so it follows the palette.
class FormatButton : public QAbstractButton {
    Q_OBJECT
public:
    FormatButton(const QString &symbol, QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {26, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_active = false;
};

// The one-row toolbar of the editor column: undo and redo, paragraph styles, inline styles, the link editor,
// block styles, while the caret is in a table the table menu, and at its end a feature's control (the
// recorder's button).
// Thread: main thread only. Failure: none of its own (each control is one request to the editor bridge).
class FormatBar : public QWidget {
    Q_OBJECT
public:
    // `editor` may be null: the bar then sends nothing and shows nothing active.
    explicit FormatBar(EditorBridge *editor, QWidget *parent = nullptr);

    FormatBarModel &state() { return m_state; }
    // The control for a command or symbol name, for tests and the window's shortcuts.
    FormatButton *button(const QString &command) const { return m_buttons.value(command); }
    FormatButton *linkButton() const { return m_linkButton; }
    QPushButton *paragraphMenu() const { return m_paragraph; }
    QToolButton *tableMenu() const { return m_table; }
    QFrame *linkPopover() const { return m_popover; }
    QLineEdit *linkField() const { return m_linkField; }
    QPushButton *removeLinkButton() const { return m_remove; }
    // The control after the last group; the bar owns it from then on, and a later one replaces it.
    void setTrailing(QWidget *view);
    QWidget *trailing() const { return m_trailing; }

Q_SIGNALS:
    // A command went out or the link popover closed: the caret belongs in the page again, so what the
    // user types next lands there (and Enter does not press the control once more).
    void doneWithFocus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void showPopover();
    FormatButton *tool(const FormatBarModel::Tool &tool, QWidget *parent);

    EditorBridge *m_editor;
    FormatBarModel m_state;
    QHash<QString, FormatButton *> m_buttons;
    FormatButton *m_linkButton = nullptr;
    QPushButton *m_paragraph = nullptr;
    QToolButton *m_table = nullptr;
    QFrame *m_popover = nullptr;
    QLineEdit *m_linkField = nullptr;
    QPushButton *m_remove = nullptr;
    QWidget *m_row = nullptr;
    QWidget *m_trailing = nullptr;
};
