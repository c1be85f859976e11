/*
 * Passes each message from the page straight to the controller, and drops it once the controller
 * is gone.
 */
#include "Editor/EditorMessageHandler.h"

#include "Editor/EditorController.h"

EditorMessageHandler::EditorMessageHandler(EditorController *target, QObject *parent)
    : QObject(parent), m_target(target)
{
}

void EditorMessageHandler::post(const QVariantMap &message)
{
    if (m_target)
        m_target->handleMessage(message);
}
