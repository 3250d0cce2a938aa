// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Building delivered messages and recording what the facade makes of them.
#pragma once

#include <tim_emulator.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(timemu::Element)
Q_DECLARE_METATYPE(timemu::Message)
Q_DECLARE_METATYPE(std::vector<timemu::Message>)

namespace incoming {

timemu::Element text(std::optional<std::string> content);
timemu::Element custom(std::optional<std::string> data);
timemu::Element file(std::optional<std::string> name, std::string bytes = {});
timemu::Element ofType(int32_t type);

// Resets the emulator, takes manual control of its requests and registers
// the library's observers; the journal then starts empty.
void resetAndRegister();

// The numbers of the "new message %d" lines of a standard-output trace.
QList<int> messageNumbers(const QByteArray &trace);

// The "type = <%d>" lines of a trace of one message numbered number.
QByteArray traceOf(int number, const QList<int> &types);

// sigRecMsg, sigRecFile and sigResult as directly connected receivers see
// them, from any thread. The bytes of a file are copied during the emission.
class Receiver
{
public:
    struct File {
        QString name;
        QByteArray bytes;
        const char *pointer;
        uint32_t length;
    };

    Receiver();
    ~Receiver();
    Q_DISABLE_COPY(Receiver)

    QList<QPair<QString, QString>> messages() const;
    QList<File> files() const;
    QList<QJsonObject> results() const;

private:
    mutable std::mutex m_mutex; // seen by thread sanitizers, unlike a QMutex
    QList<QPair<QString, QString>> m_messages;
    QList<File> m_files;
    QList<QJsonObject> m_results;
    QList<QMetaObject::Connection> m_connections;
};

// What one batch delivered on the calling thread produced.
struct Delivery {
    QByteArray trace; // standard output
    QStringList log; // "quorvel" debug lines
    QList<QPair<QString, QString>> messages; // sigRecMsg (peer, info)
};
Delivery deliver(const std::vector<timemu::Message> &batch);

} // namespace incoming
