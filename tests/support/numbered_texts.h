// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What the fault peers (tests/shared/fault_peer.cpp) said of their numbered
// texts, gathered: each text's send, outcome and receipts, so that a table
// counts what was lost, doubled, or reported failed yet came.
#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

struct NumberedText {
    QString peer; // its receiver
    qint64 sentAt = -1;
    qint64 outcomeAt = -1; // -1: no outcome yet
    int code = -1; // 0: sent
    int received = 0; // how many times its receiver got it
    qint64 firstReceivedAt = -1;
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

private:
    QHash<QString, NumberedText> m_texts;
};
