// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sending a text or custom data to a peer or a group.
#include "request_kinds.h"
#include "result_reporting.h"
#include "single_element_message.h"
#include <quorvel/quorvel.h>

#include <QByteArray>

namespace {

using quorvel::SingleElementMessage;

// The completion is passed on by address and the SDK may use it after this function returns, so it
// must be a record that outlives the call, as the callers' genericCompletion records do.
void sendText(TIMConversationType type, const QString &target, const QString &text,
    const CompletionCallbacks &completion)
{
    // A text goes without a length, so it ends at its first U+0000.
    const QByteArray bytes = text.toUtf8();
    SingleElementMessage message(type, target);
    // The element must be created before send, which adds it to the message.
    SetContent(message.createElement(&CreateMsgTextElem), bytes.constData());
    message.send(completion);
}

void sendCustomData(TIMConversationType type, const QString &target, const QString &data,
    const CompletionCallbacks &completion)
{
    const QByteArray bytes = data.toUtf8();
    SingleElementMessage message(type, target);
    // The length counts UTF-8 bytes, not characters: "é" is passed as 2. Since it is explicit, a
    // U+0000 inside the data does not cut it short.
    SetCustomElemData(message.createElement(&CreateCustomElemHandle), bytes.constData(),
        static_cast<uint32_t>(bytes.size()));
    message.send(completion);
}

} // namespace

void Quorvel::sendC2CMsg(QString peerId, QString text)
{
    sendText(kCnvC2C, peerId, text, quorvel::genericCompletion<quorvel::kKindC2C>);
}

void Quorvel::sendC2GMsg(QString groupId, QString text)
{
    sendText(kCnvGroup, groupId, text, quorvel::genericCompletion<quorvel::kKindC2G>);
}

// Reports under the same kind as sendC2CMsg, so the kind in a result does not tell custom data
// from text.
void Quorvel::sendCustomC2CMsg(QString peerId, QString data)
{
    sendCustomData(kCnvC2C, peerId, data, quorvel::genericCompletion<quorvel::kKindC2C>);
}

void Quorvel::sendCustomC2GMsg(QString groupId, QString data)
{
    sendCustomData(kCnvGroup, groupId, data, quorvel::genericCompletion<quorvel::kKindC2G>);
}
