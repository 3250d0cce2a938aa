// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "numbered_texts.h"

void NumberedTexts::addSender(const QString &user, const QStringList &lines)
{
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() < 3)
            continue;
        const qint64 at = words.at(0).toLongLong();
        NumberedText &text = m_texts[user + QLatin1Char(' ') + words.at(2)];
        if (words.at(1) == QLatin1String("sent")) {
            text.sentAt = at;
            text.peer = words.value(3);
        } else if (words.at(1) == QLatin1String("ok")) {
            text.outcomeAt = at;
            text.code = 0;
        } else if (words.at(1) == QLatin1String("failed") && words.size() == 4) {
            text.outcomeAt = at;
            text.code = words.at(3).toInt();
        }
    }
}

void NumberedTexts::addReceiver(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() != 5 || words.at(1) != QLatin1String("from"))
            continue;
        NumberedText &text = m_texts[words.at(3) + QLatin1Char(' ') + words.at(4)];
        if (text.received++ == 0)
            text.firstReceivedAt = words.at(0).toLongLong();
    }
}
