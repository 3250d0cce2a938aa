// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sending a local file to a peer or a group.
#include "file_character_count.h"
#include "logging.h"
#include "regular_file.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include "single_element_message.h"
#include <quorvel/quorvel.h>

#include <QByteArray>

namespace {

void sendFile(TIMConversationType type, const QString &target, const QString &filePath,
    const CompletionCallbacks &completion)
{
    const QByteArray path = filePath.toUtf8();
    const auto pathLength = static_cast<uint32_t>(path.size());
    // Opened before the handles, so that it closes after them: the file stays
    // open until the SDK has taken the send.
    const quorvel::RegularFile file(path);
    quorvel::SingleElementMessage message(type, target);
    const TIMElemHandle element = message.createElement(&CreateFileElemHandle);
    // Counted whether or not the line is written: the read before the send
    // is part of what a send does, logging on or off.
    const auto count = quorvel::fileCharacterCount(file);
    qCDebug(lcQuorvel) << count;
    SetFileElemFilePath(element, path.constData(), pathLength);
    // The file name is the whole path, not its last component.
    SetFileElemFileName(element, path.constData(), pathLength);
    message.send(completion);
}

} // namespace

void Quorvel::sendC2CFile(QString peerId, QString filePath)
{
    sendFile(kCnvC2C, peerId, filePath, quorvel::genericCompletion<quorvel::kKindC2CFile>);
}

void Quorvel::sendC2GFile(QString groupId, QString filePath)
{
    sendFile(kCnvGroup, groupId, filePath, quorvel::genericCompletion<quorvel::kKindC2GFile>);
}
