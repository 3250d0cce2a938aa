// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "group_panel.h"

#include "visible_text.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Members' identifiers come from the service: shown with their control
// characters escaped.
class VisibleTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class calls this for the text it draws, so only the drawing is escaped; the model
    // keeps the raw identifier.
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return visibleText(value.toString());
    }
};

} // namespace

// The view shows the caller's model without taking ownership of it, while the widgets and the
// timer are children of the panel and go with it. The timer is only set up here; showEvent()
// starts it.
GroupPanel::GroupPanel(QAbstractItemModel *members, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_members(new QListView(this))
    , m_refresh(new QPushButton(tr("Refresh"), this))
    , m_leave(new QPushButton(tr("Leave group"), this))
    , m_refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("groupPanel"));
    m_members->setObjectName(QStringLiteral("members"));
    m_refresh->setObjectName(QStringLiteral("refreshMembers"));
    m_leave->setObjectName(QStringLiteral("leaveGroup"));

    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_members->setModel(members);
    // A view does not own its delegate, so the delegate gets the view as its parent to be deleted
    // with it.
    m_members->setItemDelegate(new VisibleTextDelegate(m_members));
    m_members->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long group identifier wraps instead of forcing the panel wider.
    m_title->setWordWrap(true);
    m_members->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_members->setSelectionMode(QAbstractItemView::NoSelection);

    // One above the other: the panel stays narrow in a small window.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_title);
    layout->addWidget(m_members);
    layout->addWidget(m_refresh);
    layout->addWidget(m_leave);

    // While the panel is shown, the list follows the service without a click.
    m_refreshTimer->setInterval(kDefaultRefreshInterval);
    connect(m_refreshTimer, &QTimer::timeout, this, &GroupPanel::refreshRequested);
    connect(m_refresh, &QPushButton::clicked, this, &GroupPanel::refreshRequested);
    // The lambda reads m_groupId at the time of the click, so this one connection serves whichever
    // group setGroup() named last.
    connect(m_leave, &QPushButton::clicked, this, [this] { Q_EMIT leaveRequested(m_groupId); });
}

// Keeps the raw identifier for leaveRequested() and escapes it only in the title. It does not ask
// for the new group's members; that is left to the caller or the next refresh.
void GroupPanel::setGroup(const QString &groupId)
{
    m_groupId = groupId;
    m_title->setText(tr("Members of %1").arg(visibleText(groupId)));
}

void GroupPanel::setRefreshInterval(std::chrono::milliseconds interval)
{
    m_refreshTimer->setInterval(interval);
}

// Starting the timer counts a whole interval from now: with the default of 5000 ms, the first
// refreshRequested() comes five seconds after the panel appears, not at once.
void GroupPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_refreshTimer->start();
}

void GroupPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refreshTimer->stop();
}

// Covers the two buttons only; the timer goes on asking while the panel is shown.
void GroupPanel::setActionsEnabled(bool enabled)
{
    m_refresh->setEnabled(enabled);
    m_leave->setEnabled(enabled);
}
