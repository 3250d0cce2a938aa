// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "numbered_texts.h"

#include <algorithm>

// Joins the log lines of senders and receivers into one record per text, then sorts the texts of a
// time window by outcome. Both add functions build the same "USER K" key, so their lines meet in
// one entry whichever side is read first. tally() only reads, and is meant to run once all lines
// are in.
void NumberedTexts::addSender(const QString &user, const QStringList &lines)
{
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() < 3)
            continue;
        const qint64 at = words.at(0).toLongLong();
        // Creates the entry if it is new. For user "alice", the line "1200 sent 7 bob" fills
        // "alice 7" with sentAt 1200 and peer "bob".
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
        // Words 3 and 4 name the sender and the number, the same key that addSender() makes. Each
        // receipt is appended, since a second one is what shows a doubled text.
        m_texts[words.at(3) + QLatin1Char(' ') + words.at(4)].receivedAt.push_back(words.at(0).toLongLong());
    }
}

TextTally NumberedTexts::tally(qint64 from, qint64 to, const QSet<QString> &waiting) const
{
    TextTally tally;
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        const NumberedText &text = it.value();
        // The window includes `from` and excludes `to`, so adjoining windows count no text twice.
        // A text known only from a receipt has sentAt -1 and stays out of any window that starts
        // at 0 or later.
        if (text.sentAt < from || text.sentAt >= to)
            continue;
        ++tally.sends;
        const bool received = !text.receivedAt.empty();
        if (text.receivedAt.size() > 1)
            tally.doubled.append(it.key());
        if (text.code == 0) {
            if (received) {
                // Receipts stand in the order their lines were added, not by time, hence the
                // minimum. Sent at 1000 and received at 1250 and 1100, a text adds 100 here and
                // 250 and 100 to the receipt latencies.
                tally.latenciesMs.push_back(
                    *std::min_element(text.receivedAt.cbegin(), text.receivedAt.cend()) - text.sentAt);
                for (const qint64 at : text.receivedAt)
                    tally.receiptLatenciesMs.push_back(at - text.sentAt);
            } else if (!waiting.contains(it.key())) {
                tally.lost.append(it.key());
            }
            continue;
        }
        // A text with no outcome yet still has code -1 and counts as failed too, but it has no
        // time to add to longestFailMs.
        tally.failed.append(it.key());
        if (text.outcomeAt >= 0)
            tally.longestFailMs = std::max(tally.longestFailMs, text.outcomeAt - text.sentAt);
        if (received)
            tally.failedButDelivered.append(it.key());
        else if (waiting.contains(it.key()))
            tally.failedButApplied.append(it.key());
    }
    return tally;
}
