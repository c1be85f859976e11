#pragma once

#include <QScrollArea>

#include <functional>

class BringNotesController;
class CardButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct ThemePalette;

// The source choice of the import wizard: "Bring your notes" (any export, recognised by the wizard), "Start
// fresh" with its blank and sales notebooks, and behind "Choose a specific app" the suggestion of what was
// found, the Downloads check and one tile per source of the catalog ("fresh" has its own card). It only reads
// the wizard and calls it; `onFinish` ends the wizard once a fresh notebook was made.
// Thread: main thread only. Failure: none of its own; the wizard's problem shows as the orange line.
class ImportTilesView : public QScrollArea {
    Q_OBJECT
public:
    ImportTilesView(BringNotesController &wizard, const ThemePalette &palette, QWidget *parent = nullptr);

    std::function<void()> onFinish;
    // The freedesktop icon a tile shows; "text-x-generic" for a source without its own.
    static QString iconName(const QString &tileID);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void rebuildTiles();
    void bringNotes();
    void startFresh(bool sales);

    BringNotesController &m_wizard;
    const ThemePalette &m_palette;
    CardButton *m_bring = nullptr;
    QWidget *m_freshRow = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_listToggle = nullptr;
    QWidget *m_specific = nullptr;
    QWidget *m_suggestionBox = nullptr;
    QLabel *m_suggestion = nullptr;
    QPushButton *m_importFrom = nullptr;
    QPushButton *m_downloads = nullptr;
    QWidget *m_grid = nullptr;
    // What the grid was built from: the tile ids and which were found.
    QStringList m_shownTiles;
};
