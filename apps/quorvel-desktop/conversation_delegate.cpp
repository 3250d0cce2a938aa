// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "conversation_delegate.h"

#include "colors.h"
#include "visible_text.h"

#include <quorvel/quorvel_conversation_model.h>

#include <QApplication>
#include <QPainter>

namespace {

// Paints a row of the conversation list by hand on top of the background that the style draws. The
// avatar takes the left edge and the unread badge the right, and the name and last message are
// elided to the width between them. paint() and sizeHint() share the two sizes below, so a change
// to the layout has to be made in both.
constexpr int kPadding = 8;
constexpr int kAvatar = 34;

// A steady colour per name, so that a conversation is recognised at a glance.
QColor avatarColor(const QString &id)
{
    // The remainder is taken while the hash is still unsigned, so the hue lies between 0 and 359:
    // a hash of 725 gives 5. Saturation and brightness are fixed, and only the hue differs between
    // names.
    return QColor::fromHsv(int(qHash(id) % 360), 110, 200);
}

} // namespace

void ConversationDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Only the row's panel is wanted from the style; the texts are drawn below.
    opt.text.clear();
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    const QString id = index.data(QuorvelConversationModel::IdRole).toString();
    const bool isGroup = index.data(QuorvelConversationModel::IsGroupRole).toBool();
    const int unread = index.data(QuorvelConversationModel::UnreadRole).toInt();
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    const QColor text = opt.palette.color(textRole);
    // Text colour moved 40 % towards the background: black on white becomes a grey of 102.
    const QColor secondary
        = colors::mix(text, opt.palette.color(selected ? QPalette::Highlight : QPalette::Base), 0.4);

    // The view uses the same painter for other rows, so pen, brush, font and render hint are put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = opt.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QRect avatar(rect.left(), rect.center().y() - kAvatar / 2, kAvatar, kAvatar);
    painter->setPen(Qt::NoPen);
    painter->setBrush(avatarColor(id));
    painter->drawEllipse(avatar);
    QFont initialFont = opt.font;
    initialFont.setBold(true);
    painter->setFont(initialFont);
    painter->setPen(Qt::white);
    painter->drawText(
        avatar, Qt::AlignCenter, isGroup ? QStringLiteral("#") : visibleText(id.left(1).toUpper()));

    QRect textArea = rect.adjusted(kAvatar + kPadding, 0, 0, 0);
    if (unread > 0) {
        const QString count = QString::number(unread);
        const QFontMetrics metrics(initialFont);
        const int height = metrics.height() + 2;
        // At least as wide as high, so a single digit sits in a circle. With a height of 18, a
        // digit 7 wide needs 17 and gets 18, while a number 21 wide gets 31.
        const int width = qMax(height, metrics.horizontalAdvance(count) + 10);
        const QRect badge(rect.right() - width, rect.center().y() - height / 2, width, height);
        painter->setPen(Qt::NoPen);
        painter->setBrush(
            selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Highlight));
        painter->drawRoundedRect(badge, height / 2.0, height / 2.0);
        painter->setPen(
            selected ? opt.palette.color(QPalette::Highlight) : opt.palette.color(QPalette::HighlightedText));
        painter->drawText(badge, Qt::AlignCenter, count);
        // Has to come before the texts are measured, so that they are elided short of the badge.
        textArea.setRight(badge.left() - kPadding);
    }

    // Measured with the bold font the name is drawn in; the normal font's widths would elide it at
    // the wrong place.
    const QFontMetrics nameMetrics(initialFont);
    const int lineHeight = nameMetrics.height();
    // The name ends where the message line begins, at the middle of the row: with the centre at 25
    // and a line of 16, it covers 9 to 24.
    const QRect nameRect(textArea.left(), rect.center().y() - lineHeight, textArea.width(), lineHeight);
    painter->setFont(initialFont);
    painter->setPen(text);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(isGroup ? tr("%1 (group)").arg(visibleText(id)) : visibleText(id),
            Qt::ElideRight, nameRect.width()));

    const QString last = index.data(QuorvelConversationModel::LastMessageRole).toString();
    const QFontMetrics metrics(opt.font);
    const QRect lastRect(textArea.left(), rect.center().y(), textArea.width(), metrics.height());
    painter->setFont(opt.font);
    painter->setPen(secondary);
    painter->drawText(lastRect, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(
            last.isEmpty() ? tr("No messages yet") : visibleText(last), Qt::ElideRight, lastRect.width()));
    painter->restore();
}

// Room for two lines of text or the avatar, whichever is higher, plus padding. A line height of 16
// gives 34 + 16 = 50, one of 20 gives 42 + 16 = 58.
QSize ConversationDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    const QFontMetrics metrics(option.font);
    // Narrow: the names and texts are elided to whatever width the list has.
    return QSize(kAvatar + 2 * kPadding, qMax(kAvatar, 2 * metrics.height() + 2) + 2 * kPadding);
}
