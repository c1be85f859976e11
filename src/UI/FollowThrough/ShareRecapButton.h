#pragma once

#include "AI/FollowThrough/RecapSharer.h"

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
struct ThemePalette;

// "Share Recap…" in the advice feed, for a page the sharer says may be shared: it opens the preview, says
// "Sharing…" while a share of the page runs, shows the shared link with its expiry ("Copy Link", "Delete
// Link"), and the page's last failure below. The feed makes it again whenever the sharer changes.
// Thread: main only. Failure: none of its own; the sharer's sentence shows under it.
class ShareRecapButton : public QWidget {
    Q_OBJECT
public:
    ShareRecapButton(RecapSharer &sharer, const QString &pageID, const ThemePalette &palette, QWidget *parent = nullptr);

    // The share button, or none while the page's link is shown.
    QPushButton *shareButton() const { return m_share; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *deleteButton() const { return m_delete; }

    static const QString &help();

private:
    void offer();

    RecapSharer &m_sharer;
    QString m_pageID;
    QPushButton *m_share = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_delete = nullptr;
};

// "shareRecap": the recap exactly as it would be shared, how long its link works (7, 30 or 90 days), and
// "Share and Copy Link". It works on its own copy of the sharer's preview; closing it any way but sharing
// drops the preview.
// Thread: main only. Failure: none of its own.
class ShareRecapSheet : public QDialog {
    Q_OBJECT
public:
    ShareRecapSheet(RecapSharer &sharer, const ThemePalette &palette, QWidget *parent = nullptr);

    const RecapSharer::Preview &preview() const { return m_preview; }
    QPushButton *daysButton(int days) const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *shareButton() const { return m_shareButton; }
    // The recap box's lines as shown, top to bottom (their plain text).
    QStringList shownLines() const;

    // "☐ " and the step's text, owner and due, those present, joined with " · ".
    static QString stepLine(const RecapPayload::NextStep &step);
    static const QList<int> &dayChoices();

    void reject() override;

private:
    RecapSharer &m_sharer;
    RecapSharer::Preview m_preview;
    QWidget *m_box = nullptr;
    QButtonGroup *m_days = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_shareButton = nullptr;
};
