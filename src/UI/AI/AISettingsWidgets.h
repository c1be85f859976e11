#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;

// A model name's field: the text as typed, committed on Return or by a suggestion from the menu beside it,
// which is there only while there are suggestions. Typing alone never commits.
// Thread: main thread only. Failure: none; it neither trims nor checks the name.
class ModelField : public QWidget {
    Q_OBJECT
public:
    explicit ModelField(const QString &title, QWidget *parent = nullptr);

    QString text() const;
    // Shows the name, dropping what was typed.
    void setText(const QString &name);
    void setSuggestions(const QStringList &names);
    QLineEdit *field() const { return m_field; }
    QToolButton *menuButton() const { return m_menu; }

Q_SIGNALS:
    // The user confirmed `name`, which the field already shows.
    void committed(const QString &name);

private:
    QLineEdit *m_field;
    QToolButton *m_menu;
};

// What a line of the AI pane says with its colour: ready (green), trouble (orange) or a failed test (red),
// in shades that keep their contrast on the light and the dark themes.
// Thread: main thread only. Failure: none.
namespace AITones {
enum class Tone { plain, good, warning, bad };
void apply(QLabel *label, Tone tone);
} // namespace AITones
