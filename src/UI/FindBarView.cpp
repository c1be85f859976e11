/*
 * Builds the find and replace rows and keeps them in step with a FindBar, which holds the state.
 * Edits and clicks go straight to the bar's slots, and its change signals come back to showState
 * and showStatus, which read the bar again instead of tracking values here. Both also run once at
 * the end of the constructor, so the first display already matches the bar.
 */
#include "UI/FindBarView.h"

#include "App/Editing/FindBar.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

FindBarView::FindBarView(FindBar &bar, QWidget *parent) : QFrame(parent), m_bar(bar)
{
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 4, 8, 4);
    rows->setSpacing(4);

    auto *findRow = new QHBoxLayout;
    auto *glass = new QLabel(QStringLiteral("\u2315"), this);
    glass->setEnabled(false);
    findRow->addWidget(glass);
    m_find = new QLineEdit(m_bar.findText(), this);
    m_find->setPlaceholderText(tr("Find in page"));
    findRow->addWidget(m_find, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("findStatus"));
    m_status->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_status->setMinimumWidth(70);
    m_status->setEnabled(false);
    findRow->addWidget(m_status);
    // Each call appends to the find row at once, so the order of the calls below is the order on
    // screen.
    auto tool = [this, findRow](const QString &text, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        findRow->addWidget(button);
        return button;
    };
    m_previous = tool(QStringLiteral("\u2303"), tr("Previous match"));
    m_next = tool(QStringLiteral("\u2304"), tr("Next match"));
    m_case = tool(QStringLiteral("Aa"), tr("Match case"));
    m_case->setCheckable(true);
    m_replaceToggle = tool(QStringLiteral("\u21C4"), tr("Replace"));
    auto *done = new QPushButton(tr("Done"), this);
    findRow->addWidget(done);
    rows->addLayout(findRow);

    m_replaceRow = new QWidget(this);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    auto *swap = new QLabel(QStringLiteral("\u21BB"), m_replaceRow);
    swap->setEnabled(false);
    replaceRow->addWidget(swap);
    m_replace = new QLineEdit(m_bar.replaceText(), m_replaceRow);
    m_replace->setPlaceholderText(tr("Replace with"));
    replaceRow->addWidget(m_replace, 1);
    m_replaceOne = new QPushButton(tr("Replace"), m_replaceRow);
    m_replaceAll = new QPushButton(tr("Replace All"), m_replaceRow);
    // Inside a dialog push buttons are auto-default, and Return in a text field would then press
    // one of them.
    for (QPushButton *button : {m_replaceOne, m_replaceAll, done})
        button->setAutoDefault(false);
    replaceRow->addWidget(m_replaceOne);
    replaceRow->addWidget(m_replaceAll);
    rows->addWidget(m_replaceRow);

    // textEdited fires for typing but not for setText, so text written back from the bar does not
    // return to it as a new edit.
    connect(m_find, &QLineEdit::textEdited, &m_bar, &FindBar::setFindText);
    connect(m_find, &QLineEdit::returnPressed, &m_bar, &FindBar::findNext);
    connect(m_replace, &QLineEdit::textEdited, &m_bar, &FindBar::setReplaceText);
    connect(m_previous, &QToolButton::clicked, &m_bar, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, &m_bar, &FindBar::findNext);
    // toggled also fires when showState calls setChecked, but only on a real change, and then it
    // carries the value just read from the bar.
    connect(m_case, &QToolButton::toggled, &m_bar, &FindBar::setCaseSensitive);
    connect(m_replaceToggle, &QToolButton::clicked, this, [this] { m_bar.setShowsReplace(!m_bar.showsReplace()); });
    connect(done, &QPushButton::clicked, &m_bar, &FindBar::closeFind);
    connect(m_replaceOne, &QPushButton::clicked, &m_bar, &FindBar::replaceCurrent);
    connect(m_replaceAll, &QPushButton::clicked, &m_bar, &FindBar::replaceAll);

    // The bar is made visible first, so the field is already on screen when it takes the focus.
    connect(&m_bar, &FindBar::visibleChanged, this, [this] {
        showState();
        if (m_bar.isVisible())
            m_find->setFocus(Qt::ShortcutFocusReason);
    });
    connect(&m_bar, &FindBar::showsReplaceChanged, this, &FindBarView::showState);
    connect(&m_bar, &FindBar::caseSensitiveChanged, this, &FindBarView::showState);
    connect(&m_bar, &FindBar::findTextChanged, this, [this] {
        // setText moves the cursor to the end. Without this test, typing in the middle of the text
        // could throw the cursor to the end as the edit is echoed back.
        if (m_find->text() != m_bar.findText())
            m_find->setText(m_bar.findText());
        showStatus();
    });
    connect(&m_bar, &FindBar::replaceTextChanged, this, [this] {
        if (m_replace->text() != m_bar.replaceText())
            m_replace->setText(m_bar.replaceText());
    });
    connect(&m_bar, &FindBar::statusChanged, this, &FindBarView::showStatus);
    showState();
    showStatus();
}

void FindBarView::showState()
{
    setVisible(m_bar.isVisible());
    m_replaceRow->setVisible(m_bar.showsReplace());
    m_case->setChecked(m_bar.caseSensitive());
}

void FindBarView::showStatus()
{
    m_status->setText(m_bar.statusText());
    const bool canStep = m_bar.canStep();
    // The list type is spelled out because the controls are of two different button classes, from
    // which no common pointer type would be deduced. Replacing is tied to the same condition as
    // stepping.
    for (QWidget *control : std::initializer_list<QWidget *>{m_previous, m_next, m_replaceOne, m_replaceAll})
        control->setEnabled(canStep);
}

void FindBarView::keyPressEvent(QKeyEvent *event)
{
    // Returning without ignoring the event leaves it accepted, so Escape does not travel on to the
    // parent widget as well.
    if (event->key() == Qt::Key_Escape) {
        m_bar.closeFind();
        return;
    }
    QFrame::keyPressEvent(event);
}
