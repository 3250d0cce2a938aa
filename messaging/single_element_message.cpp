// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "single_element_message.h"

#include "result_reporting.h"

namespace quorvel {

SingleElementMessage::SingleElementMessage(TIMConversationType type, const QString &target)
    // UTF-8, as at log-in, so that every identifier a user can log in with
    // is also reachable.
    : m_target(target.toUtf8())
    , m_conversation(CreateConversation())
{
    TIMGetConversation(m_conversation, type, m_target.constData());
    m_message = CreateTIMMessage();
}

SingleElementMessage::~SingleElementMessage()
{
    DestroyConversation(m_conversation);
    DestroyTIMMessage(m_message);
    if (m_element)
        DestroyElem(m_element);
}

TIMElemHandle SingleElementMessage::createElement(TIMElemHandle (*create)())
{
    Q_ASSERT(!m_element);
    m_element = create();
    return m_element;
}

void SingleElementMessage::send(const CompletionCallbacks &completion)
{
    AddElem(m_message, m_element);
    reportIfRefused(SendMsg(m_conversation, m_message, &completion), completion);
}

} // namespace quorvel
