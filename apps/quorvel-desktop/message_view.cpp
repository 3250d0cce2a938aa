// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "message_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// Shows messages in a list that scrolls to the newest row and hands dropped files on as paths. The
// drag and drop handlers share one filter, which keeps the local files among the dragged URLs and
// drops the rest: a web link together with one file gives one path. An empty result refuses the
// drag. The handlers do not call the base class, so the model takes no part in a drop; whoever
// connects to filesDropped() does.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

MessageView::MessageView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("messages"));
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The bubbles take the viewport's width; a horizontal bar would only
    // flash while the vertical one comes and goes.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Text wraps to the viewport's width, so a resize has to lay the rows out again.
    setResizeMode(QListView::Adjust);
    // Rows differ in height with their text, so the first row's size cannot stand for the others.
    setUniformItemSizes(false);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    viewport()->setAcceptDrops(true);
}

void MessageView::dataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // The base class repaints the row, but its height may have changed as well. The delayed layout
    // asks for sizes again, and several changes in a row share one pass.
    scheduleDelayedItemsLayout();
}

void MessageView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    // Comes after the base class has taken in the new rows; it scrolls down wherever the user was
    // in the list.
    scrollToBottom();
}

void MessageView::dragEnterEvent(QDragEnterEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty())
        return event->ignore();
    event->acceptProposedAction();
}

void MessageView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty())
        return event->ignore();
    event->acceptProposedAction();
}

void MessageView::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty())
        return event->ignore();
    event->acceptProposedAction();
    Q_EMIT filesDropped(paths);
}
