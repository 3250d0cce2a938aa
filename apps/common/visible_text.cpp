// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "visible_text.h"

#include <outside_text.h>

QString visibleText(const QString &text)
{
    // The one rule, so that the demos and quorvel-emulator show outside
    // text alike.
    return QString::fromStdString(quorvel::text::visibleText(text.toStdString()));
}
