#include "UI/AI/NotebookAIMenu.h"

#include "AI/Service/AIService.h"
#include "AI/Service/NotebookAIMenu.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Shell/AppModel.h"
#include "UI/SortMenu.h"
#include "UI/ViewHost.h"

NotebookAIMenu::NotebookAIMenu(AppModel &model, AIService &service, const QString &notebookID, QWidget *parent)
    : QMenu(QStringLiteral("AI"), parent)
{
    setObjectName(QStringLiteral("notebookAIMenu"));
    const NotebookInfo notebook = model.library().snapshot().notebooksByID.value(notebookID);
    const NotebookAIMenuModel shown = notebookMenuModel(notebook.meta);
    addAction(shown.privateTitle, this, [&service, notebookID, makePrivate = !shown.isPrivate] {
        service.setClaudePrivate(notebookID, makePrivate);
    });
    addSeparator();
    addSection(QStringLiteral("Proactivity"));
    for (const NotebookAIMenuModel::Choice &choice : shown.proactivity) {
        QAction *action = addAction(choice.title, this, [&model, notebookID, value = choice.value] {
            model.operations().setProactivity(notebookID, value);
        });
        action->setCheckable(true);
        action->setChecked(choice.checked);
        action->setEnabled(shown.proactivityEnabled);
    }
    addSeparator();
    addMenu(methodologyMenu(model, notebookID, QStringLiteral("Methodology"), this));
}

QMenu *NotebookAIMenu::methodologyMenu(AppModel &model, const QString &notebookID, const QString &title,
                                       QWidget *parent)
{
    const NotebookAIMenuModel shown = notebookMenuModel(model.library().snapshot().notebooksByID.value(notebookID).meta);
    auto *methodology = new QMenu(title, parent);
    methodology->setObjectName(QStringLiteral("notebookMethodologyMenu"));
    const auto add = [&model, methodology, notebookID](const NotebookAIMenuModel::ModeChoice &choice) {
        QAction *action = methodology->addAction(choice.title, methodology, [&model, notebookID, mode = choice.mode] {
            chooseNotebookMode(model.operations(), model.prefs(), notebookID, mode);
        });
        if (!choice.icon.isEmpty())
            action->setIcon(QIcon::fromTheme(choice.icon));
        action->setCheckable(true);
        action->setChecked(choice.checked);
    };
    add(shown.perPage);
    methodology->addSeparator();
    for (const NotebookAIMenuModel::ModeChoice &choice : shown.methodologies)
        add(choice);
    methodology->addSeparator();
    for (const NotebookAIMenuModel::ModeChoice &choice : shown.otherTypes)
        add(choice);
    return methodology;
}

void NotebookAIMenu::install(ViewHost &host, AppModel &model, AIService &service)
{
    host.addFolderMenuItems([&model, &service](QMenu *menu, const QString &id) {
        if (!model.library().snapshot().notebooksByID.contains(id))
            return;
        auto *ai = new NotebookAIMenu(model, service, id, menu);
        // Beside the notebook's other settings: right after its sort submenu, when the menu has one.
        const QList<QAction *> actions = menu->actions();
        for (qsizetype i = 0; i < actions.size(); ++i)
            if (qobject_cast<SortMenu *>(actions[i]->menu())) {
                menu->insertMenu(actions.value(i + 1), ai);
                return;
            }
        menu->addSeparator();
        menu->addMenu(ai);
    });
}
