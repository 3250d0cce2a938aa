// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The library's one logging category, "quorvel": a host silences it with
// QT_LOGGING_RULES="quorvel.debug=false", and then no line is even built.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQuorvel)
