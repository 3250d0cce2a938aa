// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A loopback server that answers every command with one error reply, as
// Redis does while it loads its data ("LOADING ..."): a state that a real
// server holds too briefly to test.
#pragma once

#include "scripted_redis_node.h"

class RefusingServer
{
public:
    // error: the reply's text, without the leading '-' and the line end.
    explicit RefusingServer(const QByteArray &error)
        : m_node([reply = resp::error(error)](const ScriptedRedisNode::Command &, bool) { return reply; })
    { }

    // Listens on a free loopback port. False, with *error, when it cannot.
    bool start(QString *error) { return m_node.start(error); }
    int port() const { return m_node.port(); }

private:
    ScriptedRedisNode m_node;
};
