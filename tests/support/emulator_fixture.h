// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Common steps of the test cases that drive the facade on the emulator.
#pragma once

#include <tim_emulator.h>

#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

namespace fixture {

// Resets the emulator and takes manual control of its requests.
void resetManual();

// timemu::waitIdle() within a bound: false, instead of a test that hangs,
// when an emulator thread has not finished its tasks by then.
bool waitIdle(std::chrono::milliseconds bound = std::chrono::seconds(30));

// The journal lines of one initIM: the three registrations, then the set-up.
QStringList initJournal();

// The result object that sigResult carries for one outcome.
QJsonObject resultObject(bool success, const QString &kind, int code);

// The journal as QStrings, for QCOMPARE.
QStringList journal();
// The journal lines that start with one of the given operations.
QStringList journalOf(const QStringList &operations);

} // namespace fixture
