// The side panel of an open group: its members, and buttons to list them
// again or to leave the group.
#pragma once

#include <QWidget>

class QAbstractItemModel;
class QLabel;
class QListView;
class QPushButton;

class GroupPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GroupPanel(QAbstractItemModel *members, QWidget *parent = nullptr);

    void setGroup(const QString &groupId);
    void setActionsEnabled(bool enabled);

Q_SIGNALS:
    void refreshRequested();
    void leaveRequested(const QString &groupId);

private:
    QString m_groupId;
    QLabel *m_title;
    QListView *m_members;
    QPushButton *m_refresh;
    QPushButton *m_leave;
};
