// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Logging in and out.
#include "login_completion.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include <quorvel/quorvel.h>

#include <tim.h>

#include <QByteArray>

// The SDK takes the app id twice, as a number and as decimal text inside the user record.
void Quorvel::login(int32_t appId, QString userId, int32_t accountType, QString signature)
{
    // The record is filled with pointers into these arrays, so they are named locals that outlive
    // the TIMLogin call; pointers into temporaries would already dangle there.
    const QByteArray appIdText = QByteArray::number(appId);
    const QByteArray accountTypeText = QByteArray::number(accountType);
    const QByteArray identifier = userId.toUtf8();
    const QByteArray signatureBytes = signature.toUtf8();
    const UserInfo user {accountTypeText.constData(), appIdText.constData(), identifier.constData()};
    const int status = TIMLogin(appId, &user, signatureBytes.constData(), &quorvel::loginCompletion);
    quorvel::reportIfRefused(status, quorvel::loginCompletion);
}

void Quorvel::logout()
{
    // A reference, so that the SDK gets the address of the shared record, which outlives this
    // function, and not of a local copy.
    const auto &completion = quorvel::genericCompletion<quorvel::kKindLogout>;
    quorvel::reportIfRefused(TIMLogout(&completion), completion);
}
