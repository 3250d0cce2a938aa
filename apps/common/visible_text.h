// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Text from outside (peers' messages, identifiers, file names) is shown to
// the user: control characters would move a terminal's cursor, recolour its
// screen or worse, and a window draws them as boxes, so both demos show them
// as escapes instead.
#pragma once

#include <QString>

// The text with every control character escaped: "\t", "\n" and "\r" by
// name, the others as "\xHH" (ESC is "\x1b"). Everything else stays as it is.
QString visibleText(const QString &text);
