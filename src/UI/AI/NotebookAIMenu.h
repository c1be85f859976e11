#pragma once

#include <QMenu>

class AIService;
class AppModel;
class ViewHost;

// A notebook's "AI" submenu, built afresh from the notebook's meta each time it is made: the never-send
// switch, then the notebook's proactivity, greyed out while the notebook is never sent, then the note type of
// its pages.
// Thread: main thread only. Failure: none of its own; a write that fails is reported by the operation.
class NotebookAIMenu : public QMenu {
    Q_OBJECT
public:
    NotebookAIMenu(AppModel &model, AIService &service, const QString &notebookID, QWidget *parent = nullptr);

    // The notebook's note-type menu alone, titled `title`: the notebook menu's "Methodology" and the page
    // header's note-type menu show the same one.
    static QMenu *methodologyMenu(AppModel &model, const QString &notebookID, const QString &title, QWidget *parent);

    // Adds the submenu to every notebook's menu in the sidebar.
    static void install(ViewHost &host, AppModel &model, AIService &service);
};
