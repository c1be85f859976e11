/*
 * Both functions scan the list by identifier; a lookup returns a copy, so registering that scene
 * again later does not alter it.
 */
#include "App/Core/SceneRegistry.h"

void SceneRegistry::add(const WindowScene &scene)
{
    for (WindowScene &existing : m_scenes)
        if (existing.id == scene.id) {
            existing = scene;
            return;
        }
    m_scenes << scene;
}

std::optional<WindowScene> SceneRegistry::scene(const QString &id) const
{
    for (const WindowScene &candidate : m_scenes)
        if (candidate.id == id)
            return candidate;
    return std::nullopt;
}
