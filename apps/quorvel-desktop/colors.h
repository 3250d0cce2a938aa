// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Colours of the chat's own drawing, taken from the palette so that a dark
// theme stays readable.
#pragma once

#include <QColor>

namespace colors {

// a, moved towards b by share (0 to 1).
inline QColor mix(const QColor &a, const QColor &b, qreal share)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * share,
        a.greenF() + (b.greenF() - a.greenF()) * share, a.blueF() + (b.blueF() - a.blueF()) * share);
}

inline QColor failure()
{
    return QColor(0xb3, 0x26, 0x1e);
}

} // namespace colors
