// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Where received files go. A file's name comes from its sender, so only its
// last component is used: nothing is written outside the folder, and nothing
// existing is overwritten.
#pragma once

#include <QByteArray>
#include <QString>

class DownloadFolder
{
public:
    explicit DownloadFolder(QString path);

    // The user's download folder, in a folder named after the application.
    static QString standardPath(const QString &applicationName);

    QString path() const { return m_path; }

    // The path written, or an empty path and the reason.
    struct Saved {
        QString path;
        QString error;
    };
    // Saves under the safe name; when that is taken, as "name (1).ext",
    // "name (2).ext" and so on. Creates the folder when it is missing.
    Saved save(const QString &senderFileName, const QByteArray &bytes) const;

    // The last component of a name from a sender, with either kind of slash,
    // control characters replaced; "download" when nothing usable is left.
    static QString safeName(const QString &senderFileName);

private:
    QString m_path;
};
