// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_client_export.h>

#include <QByteArray>
#include <QString>

/*!
    \class QuorvelDownloadFolder
    \brief Where received files go, saved without overwriting anything or leaving the folder.

    A received file's name comes from its sender, so only its last
    component is used: nothing is written outside the folder, and nothing
    that exists is overwritten.

    \code
    const QuorvelDownloadFolder folder(QuorvelDownloadFolder::standardPath("my-chat"));
    const QuorvelDownloadFolder::Saved saved = folder.save(fileName, bytes);
    \endcode
*/
class QUORVEL_CLIENT_EXPORT QuorvelDownloadFolder
{
public:
    /*! The folder at \a path, which save() creates when it is missing. */
    explicit QuorvelDownloadFolder(QString path);

    /*! The user's download folder, in a folder named after \a applicationName. */
    static QString standardPath(const QString &applicationName);

    /*! The folder's path. */
    QString path() const { return m_path; }

    /*! What save() did: the path written, or an empty path and the reason. */
    struct Saved {
        QString path; ///< the file written; empty when none was
        QString error; ///< why none was written; empty when one was
    };
    /*!
        Saves \a bytes under the safe name of \a senderFileName; when that is
        taken, as "name (1).ext", "name (2).ext" and so on.
    */
    Saved save(const QString &senderFileName, const QByteArray &bytes) const;

    /*!
        The last component of \a senderFileName, after either kind of slash,
        with control characters replaced; "download" when nothing usable is
        left.
    */
    static QString safeName(const QString &senderFileName);

private:
    QString m_path;
};
