// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A connection that ends with its scope, so that a test case which stops at
// a failed comparison leaves no slot connected for the cases after it.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QtGlobal>

#include <utility>

class ScopedConnection
{
public:
    explicit ScopedConnection(QMetaObject::Connection connection)
        : m_connection(std::move(connection))
    { }
    ~ScopedConnection() { QObject::disconnect(m_connection); }
    Q_DISABLE_COPY(ScopedConnection)

private:
    QMetaObject::Connection m_connection;
};
