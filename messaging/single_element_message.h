// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The frame that every send shares: a conversation bound to a peer or a
// group, and a message holding one element, all destroyed with the frame.
#pragma once

#include <tim.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace quorvel {

class SingleElementMessage
{
public:
    SingleElementMessage(TIMConversationType type, const QString &target);
    // Destroys the conversation, then the message, then the element.
    ~SingleElementMessage();
    Q_DISABLE_COPY(SingleElementMessage)

    // Creates the message's one element; the caller fills it before send().
    TIMElemHandle createElement(TIMElemHandle (*create)());
    // Adds the element to the message and hands both to the SDK; a send
    // that the SDK refuses is reported through the record at once.
    void send(const CompletionCallbacks &completion);

private:
    const QByteArray m_target;
    const TIMConversationHandle m_conversation;
    TIMMessageHandle m_message = nullptr;
    TIMElemHandle m_element = nullptr;
};

} // namespace quorvel
