// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "result_reporting.h"

#include "logging.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>

namespace quorvel {

void reportResult(bool success, const QString &kind, int32_t code)
{
    QJsonObject result;
    result.insert(QStringLiteral("Success"), success);
    result.insert(QStringLiteral("RequstType"), kind);
    result.insert(QStringLiteral("ErrorCode"), code);
    // Slots on direct connections run here, before reportResult() returns.
    Q_EMIT Quorvel::getInstance()->sigResult(result);
}

QString errorText(int32_t code, const char *description)
{
    // Two substitutions: the description goes in last and is not scanned again.
    return QStringLiteral("Error! code = <%1> desc = <%2>")
        .arg(code)
        .arg(description ? QString::fromUtf8(description) : QString());
}

void writeSuccessLine()
{
    qCDebug(lcQuorvel) << "Success";
}

void writeErrorLine(int32_t code, const char *description)
{
    qCDebug(lcQuorvel) << errorText(code, description);
}

} // namespace quorvel
