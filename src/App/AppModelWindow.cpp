// Window-facing state that is remembered, the theme handed to the editor, and notebook colours.
#include "App/AppModel.h"

#include "Editor/Core/EditorBridge.h"
#include "Platform/Prefs.h"

#include <QFuture>

void AppModel::setShowClaudePanel(bool v)
{
    m_prefs.set(QStringLiteral("showClaudePanel"), v);
    assign(m_showClaudePanel, v, Field::showClaudePanel);
}

void AppModel::setLayerMode(LayerMode v)
{
    m_prefs.set(QStringLiteral("layerMode"), toRaw(v));
    assign(m_layerMode, v, Field::layerMode);
}

void AppModel::setPalette(const ThemePalette &palette)
{
    // An equal palette stops here, so the editor is not themed again for nothing.
    if (palette == m_palette)
        return;
    m_palette = palette;
    if (m_editor)
        m_editor->setTheme(m_palette.editorVariables());
}

// Picks the colour the fewest notebooks use. The comparison is strict, so a tie goes to the
// earlier colour: counts of 2, 1 and 1 give the second. Stored values are unquoted and lowercased
// first, so spellings that differ only in case count together.
QString AppModel::nextNotebookColor() const
{
    QHash<QString, int> used;
    for (const NotebookInfo &notebook : m_library.notebooks) {
        const QString colour =
            YAMLMap::unquote(notebook.meta.map.raw(u"color").value_or(QString()).trimmed()).toLower();
        if (!colour.isEmpty())
            ++used[colour];
    }
    const QStringList &order = NamedColors::notebookOrder();
    QString best = order.first();
    for (const QString &candidate : order)
        if (used.value(candidate) < used.value(best))
            best = candidate;
    return best;
}
