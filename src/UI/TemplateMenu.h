#pragma once

#include <QDialog>
#include <QMenu>

class QLineEdit;
class QPushButton;
class TemplateActions;

// "New Page from Template": one item per template (read afresh each time the menu opens), then "Save Current
// Page as Template…" and "Open Templates Folder".
// Thread: main thread only. Failure: none of its own (the template actions report their own failures).
class TemplateMenu : public QMenu {
    Q_OBJECT
public:
    explicit TemplateMenu(TemplateActions &templates, QWidget *parent = nullptr);

    // Fills the menu from the folder as it is now; done each time the menu is about to show.
    void rebuild();

Q_SIGNALS:
    // The desktop's file manager should show the folder.
    void folderOpenRequested(const QString &folder);

private:
    TemplateActions &m_templates;
};

// Names the template the open page becomes. Save is offered once the name holds more than spaces; the
// name is passed on as typed. Main thread only.
class SaveTemplateSheet : public QDialog {
    Q_OBJECT
public:
    explicit SaveTemplateSheet(TemplateActions &templates, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }

private:
    TemplateActions &m_templates;
    QLineEdit *m_name;
    QPushButton *m_save;
};
