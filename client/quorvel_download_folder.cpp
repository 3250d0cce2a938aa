// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel_download_folder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Saves received bytes in one folder under the sender's file name, without replacing what is
// there. safeName() reduces that name to its last part, then save() tries it plain and numbered
// from 1 to 9999 until a new file can be created. A failure returns an empty path with an error
// text.
constexpr int kMaxNumberedNames = 10000;

// "notes.txt" numbered 2 is "notes (2).txt"; a leading dot starts no suffix.
QString numberedName(const QString &name, int number)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "archive.tar.gz" numbered 1 becomes "archive.tar (1).gz"; ".profile" has its dot at 0 and
    // becomes ".profile (1)".
    const int split = dot > 0 ? dot : name.size();
    return name.left(split) + QStringLiteral(" (%1)").arg(number) + name.mid(split);
}

} // namespace

QuorvelDownloadFolder::QuorvelDownloadFolder(QString path)
    : m_path(std::move(path))
{ }

QString QuorvelDownloadFolder::standardPath(const QString &applicationName)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(applicationName);
}

QString QuorvelDownloadFolder::safeName(const QString &senderFileName)
{
    // Both separators count on every platform. Without one, both searches give -1 and the whole
    // name is kept.
    QString name = senderFileName.mid(
        qMax(senderFileName.lastIndexOf(QLatin1Char('/')), senderFileName.lastIndexOf(QLatin1Char('\\')))
        + 1);
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // A name ending in a separator is empty by now, and the dots name folders, so none of them can
    // name a file.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("download");
    return name;
}

QuorvelDownloadFolder::Saved QuorvelDownloadFolder::save(
    const QString &senderFileName, const QByteArray &bytes) const
{
    const QDir folder(m_path);
    if (!folder.mkpath(QStringLiteral(".")))
        return {
            QString(), QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(m_path))};
    const QString name = safeName(senderFileName);
    for (int number = 0; number < kMaxNumberedNames; ++number) {
        const QString path = folder.filePath(number == 0 ? name : numberedName(name, number));
        QFile file(path);
        // NewOnly creates the file or fails, even for a dangling symbolic
        // link: what is there already stays untouched.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name is worth another number; any other error ends the search. exists()
            // follows links and is false for a dangling one, hence the second test.
            const QFileInfo existing(path);
            if (existing.exists() || existing.isSymLink())
                continue;
            return {QString(), file.errorString()};
        }
        // Flushing here reveals a failed write, such as on a full disk, while it can still be
        // reported. The error is read before remove() can replace it, and no partial file stays.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            const QString error = file.errorString();
            file.remove();
            return {QString(), error};
        }
        return {path, QString()};
    }
    return {QString(), QStringLiteral("too many files named %1").arg(name)};
}
