// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "visible_text.h"

#include "events/outside_text.h"

QString visibleText(const QString &text)
{
    // The emulator's rule, so that the chat and quorvel-emulator show
    // outside text alike.
    return QString::fromStdString(timemu::visibleText(text.toStdString()));
}
