// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The side panel of an open group: its members, and buttons to list them
// again or to leave the group. While it is shown it asks for the list again
// every few seconds.
#pragma once

#include <QWidget>

#include <chrono>

class QAbstractItemModel;
class QLabel;
class QListView;
class QPushButton;
class QTimer;

class GroupPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GroupPanel(QAbstractItemModel *members, QWidget *parent = nullptr);

    static constexpr std::chrono::milliseconds kDefaultRefreshInterval {5000};

    void setGroup(const QString &groupId);
    void setActionsEnabled(bool enabled);
    void setRefreshInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    // From the Refresh button, or the timer while the panel is shown.
    void refreshRequested();
    void leaveRequested(const QString &groupId);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_groupId;
    QLabel *m_title;
    QListView *m_members;
    QPushButton *m_refresh;
    QPushButton *m_leave;
    QTimer *m_refreshTimer;
};
