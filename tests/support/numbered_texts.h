// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What the fault peers (tests/shared/fault_peer.cpp) said of their numbered
// texts, gathered: each text's send, outcome and receipts, so that a table
// counts what was lost, doubled, or reported failed yet came.
#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

struct NumberedText {
    qint64 sentAt = -1;
    qint64 outcomeAt = -1; // -1: no outcome yet
    int code = -1; // 0: sent
    QString peer; // its receiver (or group)
    std::vector<qint64> receivedAt; // each time a receiver got it
};

// The texts sent within a time window, by what came of them ("USER K" each).
struct TextTally {
    int sends = 0;
    QStringList lost; // reported sent, never delivered nor waiting
    QStringList doubled; // came more than once (to one receiver: a group's come once a member)
    QStringList failed;
    QStringList failedButDelivered;
    QStringList failedButApplied; // not delivered, but waiting in an inbox
    std::vector<qint64> latenciesMs; // of those reported sent: first receipt minus send
    std::vector<qint64> receiptLatenciesMs; // of those reported sent: each receipt minus send
    qint64 longestFailMs = -1; // -1: none failed
};

class NumberedTexts
{
public:
    // A sender's lines ("T sent K PEER", "T ok K", "T failed K CODE").
    void addSender(const QString &user, const QStringList &lines);
    // A receiver's lines ("T from PEER USER K").
    void addReceiver(const QStringList &lines);

    // Every text by "USER K".
    const QHash<QString, NumberedText> &texts() const { return m_texts; }
    // The texts sent from `from` until before `to`; waiting: those that an
    // inbox holds.
    TextTally tally(qint64 from, qint64 to, const QSet<QString> &waiting = {}) const;

private:
    QHash<QString, NumberedText> m_texts;
};
