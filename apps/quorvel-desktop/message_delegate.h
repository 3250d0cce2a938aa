// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Draws a message as a bubble: the sender and the time, the text or the
// file with its size and a link to its folder, and for a sent message its
// state. Sent messages are on the right, received ones on the left.
#pragma once

#include <QStyledItemDelegate>

class MessageDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the folder link of a file message, or the retry link of a failed
    // sent message, lies in the view's viewport; empty when it has none.
    QRect folderLinkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect retryLinkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // The words under a message: its state, or what became of its file.
    static QString statusText(const QModelIndex &index);
    // The sender's and the text as drawn, control characters escaped.
    static QString headerText(const QModelIndex &index);
    static QString bodyText(const QModelIndex &index);

Q_SIGNALS:
    // The user clicked a file's link: show the folder that holds it.
    void folderRequested(const QString &folder);
    // The user clicked the retry link of a failed message.
    void retryRequested(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    struct Layout;
    Layout layout(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
