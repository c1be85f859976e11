#pragma once

#include "App/Core/ThemePalette.h"

#include <QFrame>

#include <functional>

class LibraryOperations;
class Prefs;
class QGridLayout;
class QPushButton;
class QToolButton;

// The card that offers the page's notebook the MEDDPICC sales checklist, BANT or SPICED instead, or nothing.
// Its controls stand in one row when they fit the column's width, else in two. `answered` runs after any
// answer that was stored, so the feed can put the card away at once.
// Thread: main only. Failure: none of its own; a failed meta write is reported by the operations.
class MethodologyOfferView : public QFrame {
    Q_OBJECT
public:
    // `operations`: none once the model has gone; the methodologies then do nothing.
    MethodologyOfferView(LibraryOperations *operations, Prefs &prefs, const QString &notebookID,
                         const ThemePalette &palette, std::function<void()> answered, QWidget *parent = nullptr);

    QPushButton *useButton() const { return m_use; }
    QToolButton *otherButton() const { return m_other; }
    QPushButton *declineButton() const { return m_decline; }
    bool inOneRow() const { return m_oneRow; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool oneRow);

    QGridLayout *m_controls;
    QPushButton *m_use;
    QToolButton *m_other;
    QPushButton *m_decline;
    bool m_oneRow = true;
};
