/*
 * Shows a group's members and turns its two buttons into signals, leaving the work to whoever is
 * connected. The panel only remembers the group id, which labels the list and goes out with the
 * leave request.
 */
#include "group_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

GroupPanel::GroupPanel(QAbstractItemModel *members, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_members(new QListView(this))
    , m_refresh(new QPushButton(tr("Refresh"), this))
    , m_leave(new QPushButton(tr("Leave group"), this))
{
    setObjectName(QStringLiteral("groupPanel"));
    m_members->setObjectName(QStringLiteral("members"));
    m_refresh->setObjectName(QStringLiteral("refreshMembers"));
    m_leave->setObjectName(QStringLiteral("leaveGroup"));

    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // The view does not own the model, which has to outlive the panel or be replaced before it
    // goes.
    m_members->setModel(members);
    m_members->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_members->setSelectionMode(QAbstractItemView::NoSelection);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_leave);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_title);
    layout->addWidget(m_members);
    layout->addLayout(buttons);

    connect(m_refresh, &QPushButton::clicked, this, &GroupPanel::refreshRequested);
    // The id is read at the click, so the request names the group set last.
    connect(m_leave, &QPushButton::clicked, this, [this] { Q_EMIT leaveRequested(m_groupId); });
}

// Changes the id and the title only. The list follows the model given to the constructor, so its
// rows change when the model does.
void GroupPanel::setGroup(const QString &groupId)
{
    m_groupId = groupId;
    m_title->setText(tr("Members of %1").arg(groupId));
}

// Covers the buttons alone; the member list can still be read while they are off.
void GroupPanel::setActionsEnabled(bool enabled)
{
    m_refresh->setEnabled(enabled);
    m_leave->setEnabled(enabled);
}
