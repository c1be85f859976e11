#pragma once

#include "AI/Setup/ChecklistFiles.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The note types' checklists in the AI tab: a picker of the type, its template file in an editor with the
// items as the advice pass will read them, "Reset to Default" and "Save" (Ctrl+S). The file is read each time
// the view shows and whenever the type changes, dropping unsaved edits.
// Thread: main thread only. Failure: none thrown; a file that can't be shown and a save the disk refused put
// their sentence under the editor, and a refused save keeps Save enabled over the file's old bytes.
class ChecklistSettingsView : public QWidget {
    Q_OBJECT
public:
    // `dataFolder` names the open library's data folder at the moment it is asked.
    ChecklistSettingsView(std::function<QString()> dataFolder, QWidget *parent = nullptr);

    void setMode(NoteMode mode);
    NoteMode mode() const { return m_editor.mode(); }
    void save();
    void reset();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void showState();

    std::function<QString()> m_dataFolder;
    QString m_folder;
    ChecklistEditor m_editor;
    bool m_filling = false;
    QComboBox *m_picker;
    QLabel *m_items;
    QPlainTextEdit *m_text;
    QLabel *m_problem;
    QPushButton *m_reset;
    QPushButton *m_save;
};
