// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "message_delegate.h"

#include "colors.h"
#include "visible_text.h"

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_message_model.h>

#include <QAbstractItemView>
#include <QFileInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Turns one message index into a bubble, with all geometry coming from layout(). sizeHint() takes
// the row's height from it, paint() draws into its rectangles, and the link functions return two
// of them, which editorEvent() tests clicks against. The delegate stores nothing between calls, so
// each of these computes the layout again from the option and the model's roles. A change to a
// font or a text in paint() therefore needs the same change in layout(), or the drawing no longer
// fits its rectangles.
constexpr int kRowSpacing = 6;
constexpr int kSideMargin = 12;
constexpr int kPadding = 9;
constexpr int kLineSpacing = 3;
constexpr qreal kRadius = 10;
constexpr qreal kMaxBubbleShare = 0.72;

QFont boldFont(QFont font)
{
    font.setBold(true);
    return font;
}

QFont smallFont(QFont font)
{
    // A 10 point font becomes 8.5 points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont linkFont(QFont font)
{
    font.setUnderline(true);
    return font;
}

// A received file that could not be saved has an empty path, and so no link.
bool hasFolderLink(const QModelIndex &index)
{
    return index.data(QuorvelMessageModel::IsFileRole).toBool()
        && !index.data(QuorvelMessageModel::FilePathRole).toString().isEmpty();
}

bool hasRetryLink(const QModelIndex &index)
{
    return index.data(QuorvelMessageModel::OutgoingRole).toBool()
        && index.data(QuorvelMessageModel::StateRole).toInt() == QuorvelMessageModel::Failed;
}

// Such a message is laid out and drawn as plain text: bodyText() falls back to its text, and it
// gets neither the bold font nor a folder link.
bool isFileWithoutName(const QModelIndex &index)
{
    // A file whose download failed: only its announcement is known.
    return index.data(QuorvelMessageModel::IsFileRole).toBool()
        && index.data(QuorvelMessageModel::FileNameRole).toString().isEmpty();
}

// Wrapping depends on this width, so measuring and painting must agree on it. Without a view as
// the option's widget, the option's own rectangle has to do.
int viewWidth(const QStyleOptionViewItem &option)
{
    // A list view lays its rows out across its viewport.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

// The places of a message's parts. A part that the message does not have keeps an empty rectangle,
// which paint() skips and which contains no click.
struct MessageDelegate::Layout {
    QRect bubble;
    QRect header;
    QRect body;
    QRect link;
    QRect status;
    QRect retry;
};

QString MessageDelegate::headerText(const QModelIndex &index)
{
    const QDateTime time = index.data(QuorvelMessageModel::TimeRole).toDateTime();
    // The time is on the 24-hour clock, as in 21:05; an invalid time leaves nothing after the dot.
    return visibleText(index.data(QuorvelMessageModel::SenderRole).toString()) + QStringLiteral("  ·  ")
        + time.toString(QStringLiteral("HH:mm"));
}

QString MessageDelegate::bodyText(const QModelIndex &index)
{
    if (!index.data(QuorvelMessageModel::IsFileRole).toBool() || isFileWithoutName(index))
        return visibleText(index.data(QuorvelMessageModel::TextRole).toString());
    // A file of 1536 bytes named a.txt reads "a.txt  (1.50 KiB)" in a locale with a decimal point.
    return visibleText(index.data(QuorvelMessageModel::FileNameRole).toString()) + QStringLiteral("  (")
        + QLocale().formattedDataSize(index.data(QuorvelMessageModel::FileSizeRole).toLongLong())
        + QLatin1Char(')');
}

// The state decides first; the file error is looked at only for a received message, so a failed
// download shows its code instead. An empty result means that the bubble has no status line.
QString MessageDelegate::statusText(const QModelIndex &index)
{
    const auto state = QuorvelMessageModel::State(index.data(QuorvelMessageModel::StateRole).toInt());
    const int code = index.data(QuorvelMessageModel::ErrorCodeRole).toInt();
    const bool outgoing = index.data(QuorvelMessageModel::OutgoingRole).toBool();
    switch (state) {
    case QuorvelMessageModel::Sending:
        return tr("Sending…");
    case QuorvelMessageModel::Sent:
        return tr("Sent");
    case QuorvelMessageModel::Failed:
        return (outgoing ? tr("Failed (%1)") : tr("Download failed (%1)"))
            .arg(QuorvelRequest::describeCode(code));
    case QuorvelMessageModel::Received:
        break;
    }
    const QString fileError = index.data(QuorvelMessageModel::FileErrorRole).toString();
    return fileError.isEmpty() ? QString() : tr("Not saved: %1").arg(visibleText(fileError));
}

// Works in two passes: the parts are measured and stacked relative to the bubble's corner, then
// moved to the bubble's place in the row, which is known only once its width is.
MessageDelegate::Layout MessageDelegate::layout(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics regular(option.font);
    const QFontMetrics bold(boldFont(option.font));
    const QFontMetrics small(smallFont(option.font));
    const int width = viewWidth(option);
    // The widest a text may be before it wraps. In a view 400 pixels wide, (400 - 24) * 0.72 is
    // cut to 270, and less 18 for the padding leaves 252. The floor of 80 keeps text readable in a
    // very narrow view, where the bubble may then exceed its share.
    const int maxInner = qMax(80, int((width - 2 * kSideMargin) * kMaxBubbleShare) - 2 * kPadding);
    const bool isFile = index.data(QuorvelMessageModel::IsFileRole).toBool() && !isFileWithoutName(index);

    Layout l;
    // The height is only a bound large enough for wrapped text to grow into; the measured
    // rectangles are as tall as their text.
    const QRect bounds(0, 0, maxInner, 1 << 20);
    l.header = small.boundingRect(bounds, Qt::TextSingleLine, headerText(index));
    // Must be the font that paint() uses for the body, since bold text is wider and may wrap into
    // more lines.
    l.body = (isFile ? bold : regular).boundingRect(bounds, Qt::TextWordWrap, bodyText(index));
    if (isFile && hasFolderLink(index))
        l.link = regular.boundingRect(bounds, Qt::TextSingleLine, tr("Show in folder"));
    const QString status = statusText(index);
    if (!status.isEmpty())
        l.status = small.boundingRect(bounds, Qt::TextWordWrap, status);
    if (hasRetryLink(index))
        l.retry = regular.boundingRect(bounds, Qt::TextSingleLine, tr("Retry"));

    // Stack the parts, then place the bubble on its side.
    int y = kPadding;
    int inner = 0;
    for (QRect *part : {&l.header, &l.body, &l.link, &l.status, &l.retry}) {
        // Missing parts take no space, not even the gap between lines. The body is placed even
        // when its text is empty.
        if (part->isEmpty() && part != &l.body)
            continue;
        part->moveTo(kPadding, y);
        y += part->height() + kLineSpacing;
        inner = qMax(inner, part->width());
    }
    // The last part added a gap below itself, which is taken off again. With a header of 12 and a
    // body of 16 pixels, y ends at 9 + 12 + 3 + 16 + 3 = 43, and the height is 43 - 3 + 9 = 49.
    const QSize bubbleSize(inner + 2 * kPadding, y - kLineSpacing + kPadding);
    const bool outgoing = index.data(QuorvelMessageModel::OutgoingRole).toBool();
    // A sent bubble 200 pixels wide in a view of 400 starts at 400 - 12 - 200 = 188, a received
    // one at 12.
    const int x = outgoing ? width - kSideMargin - bubbleSize.width() : kSideMargin;
    // Half of the row spacing goes above the bubble; the other half is left below it by
    // sizeHint().
    const QPoint origin(option.rect.left() + x, option.rect.top() + kRowSpacing / 2);
    l.bubble = QRect(origin, bubbleSize);
    for (QRect *part : {&l.header, &l.body, &l.link, &l.status, &l.retry}) {
        if (!part->isEmpty())
            part->translate(origin);
    }
    // Sent messages keep their texts against the bubble's right edge.
    if (outgoing) {
        // Has to come after the translation, because it uses the bubble's final right edge.
        for (QRect *part : {&l.header, &l.status, &l.retry})
            part->moveRight(l.bubble.right() - kPadding);
    }
    return l;
}

void MessageDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Layout l = layout(option, index);
    const QPalette &palette = option.palette;
    const bool outgoing = index.data(QuorvelMessageModel::OutgoingRole).toBool();
    const bool failed = index.data(QuorvelMessageModel::StateRole).toInt() == QuorvelMessageModel::Failed;
    const QColor base = palette.color(QPalette::Base);
    const QColor fill = outgoing ? colors::mix(base, palette.color(QPalette::Highlight), 0.22)
                                 : colors::mix(base, palette.color(QPalette::Text), 0.07);
    const QColor secondary = colors::mix(palette.color(QPalette::Text), base, 0.45);

    // The view paints its other rows with the same painter, so pen, brush, font and render hints
    // are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(failed ? QPen(colors::failure(), 1.2) : Qt::NoPen);
    painter->setBrush(fill);
    // Half a pixel inwards, so that the failure outline is not drawn half outside the bubble.
    painter->drawRoundedRect(QRectF(l.bubble).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    painter->setFont(smallFont(option.font));
    painter->setPen(secondary);
    painter->drawText(l.header, Qt::TextSingleLine, headerText(index));

    painter->setPen(palette.color(QPalette::Text));
    const bool isFile = index.data(QuorvelMessageModel::IsFileRole).toBool() && !isFileWithoutName(index);
    painter->setFont(isFile ? boldFont(option.font) : option.font);
    painter->drawText(l.body, Qt::TextWordWrap, bodyText(index));
    if (!l.link.isEmpty()) {
        painter->setFont(linkFont(option.font));
        painter->setPen(palette.color(QPalette::Link));
        painter->drawText(l.link, Qt::TextSingleLine, tr("Show in folder"));
    }

    if (!l.status.isEmpty()) {
        painter->setFont(smallFont(option.font));
        // A received file that was not saved is not in the Failed state, yet its status is a
        // problem too.
        const bool problem = failed || !index.data(QuorvelMessageModel::FileErrorRole).toString().isEmpty();
        painter->setPen(problem ? colors::failure() : secondary);
        painter->drawText(
            l.status, Qt::TextWordWrap | (outgoing ? Qt::AlignRight : Qt::AlignLeft), statusText(index));
    }
    if (!l.retry.isEmpty()) {
        painter->setFont(linkFont(option.font));
        painter->setPen(palette.color(QPalette::Link));
        painter->drawText(l.retry, Qt::TextSingleLine, tr("Retry"));
    }
    painter->restore();
}

// The row takes the view's whole width, so that a bubble can stand at either side; its height is
// the bubble's plus 6. Only the height of the layout counts here, so the position is set to zero.
QSize MessageDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.rect.moveTo(0, 0);
    return QSize(viewWidth(option), layout(opt, index).bubble.height() + kRowSpacing);
}

QRect MessageDelegate::folderLinkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return hasFolderLink(index) ? layout(option, index).link : QRect();
}

QRect MessageDelegate::retryLinkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return hasRetryLink(index) ? layout(option, index).retry : QRect();
}

// Mouse position and link rectangles are both in viewport coordinates and compare directly.
// Returning true marks the click as handled; everything else goes to the base class.
bool MessageDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QPoint position = mouse->position().toPoint();
#else
        const QPoint position = mouse->pos();
#endif
        if (mouse->button() == Qt::LeftButton && folderLinkRect(option, index).contains(position)) {
            // The signal carries the folder, not the file: /tmp/in/a.txt gives /tmp/in.
            Q_EMIT folderRequested(
                QFileInfo(index.data(QuorvelMessageModel::FilePathRole).toString()).absolutePath());
            return true;
        }
        if (mouse->button() == Qt::LeftButton && retryLinkRect(option, index).contains(position)) {
            // The index is good only until the model changes its rows; a receiver that needs it
            // later must keep a QPersistentModelIndex or the row.
            Q_EMIT retryRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
