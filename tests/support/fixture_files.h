// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Fixtures and rules files for the tests of both services: the examples that
// the guide shows, bad fixtures with the error each must give, and the
// fixture's JSON Schema.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A file of the source tree's examples/ ("fixtures/team.json").
QString exampleFile(const QString &relative);
QByteArray exampleContent(const QString &relative);

// Writes a file of the test's own; false when it cannot.
bool writeFile(const QString &path, const QByteArray &content);

struct BadFixture {
    const char *name;
    QByteArray fixture;
    QString error; // the path to the first bad field and what is wrong
};
// Each names a good field before its bad one, so that a fixture taken in
// part would show.
QList<BadFixture> badFixtures();

// What the fixture's JSON Schema finds wrong with a fixture; empty when it
// is valid. A validator that cannot run says so.
QString schemaProblem(const QByteArray &fixture);
