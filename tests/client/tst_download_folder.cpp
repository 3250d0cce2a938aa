// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Saving received files: a sender's name never leads outside the folder and
// never replaces a file that is there.
#include <quorvel/quorvel_download_folder.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened gives a marker instead of an empty array, so a missing file never
// compares equal to an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Returns void because QVERIFY leaves by a plain return. The file is closed, and its bytes
// flushed, as it goes out of scope, before the test calls save().
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Checks safeName() on plain strings first, then save() against real files in a temporary
// directory that each test makes for itself. save() answers with a pair: a path and an empty error
// on success, an empty path and a message on failure.
class TestDownloadFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheLastComponentOnly_data();
    void keepsTheLastComponentOnly();
    void savesIntoTheFolderItCreates();
    void neverReplacesWhatIsThere_data();
    void neverReplacesWhatIsThere();
    void danglingLinksAreNotFollowed();
    void reportsAFolderItCannotCreate();
};

void TestDownloadFolder::keepsTheLastComponentOnly_data()
{
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("safeName");

    QTest::newRow("plain") << "notes.txt"
                           << "notes.txt";
    QTest::newRow("absolute path") << "/home/bob/notes.txt"
                                   << "notes.txt";
    QTest::newRow("climbing up") << "../../etc/passwd"
                                 << "passwd";
    QTest::newRow("backslashes") << "C:\\Users\\bob\\notes.txt"
                                 << "notes.txt";
    // Both kinds of slash separate: a, b, c and d.txt, of which the last stays.
    QTest::newRow("mixed slashes") << "a\\b/c\\d.txt"
                                   << "d.txt";
    QTest::newRow("hidden file") << ".profile"
                                 << ".profile";
    // One underscore for each control character: newline, tab and ESC make three.
    QTest::newRow("control characters") << "a\nb\tc\x1b.txt"
                                        << "a_b_c_.txt";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("folder only") << "/tmp/"
                                 << "download";
    QTest::newRow("dot") << "."
                         << "download";
    QTest::newRow("dot dot") << "some/.."
                             << "download";
}

void TestDownloadFolder::keepsTheLastComponentOnly()
{
    QFETCH(QString, senderName);
    QFETCH(QString, safeName);

    QCOMPARE(QuorvelDownloadFolder::safeName(senderName), safeName);
}

void TestDownloadFolder::savesIntoTheFolderItCreates()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither level exists yet, so save() has to create both.
    const QString folder = dir.filePath("downloads/nested");
    // The length is given since the first byte is NUL, which would otherwise end the data at once.
    // CR and LF would show a translation of line ends.
    const QByteArray bytes("\x00\xff\r\n", 4);

    const QuorvelDownloadFolder::Saved saved
        = QuorvelDownloadFolder(folder).save("../../../outside.bin", bytes);
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.path, folder + "/outside.bin");
    QCOMPARE(contentOf(saved.path), bytes);
    QVERIFY(!QFile::exists(dir.filePath("outside.bin")));
}

void TestDownloadFolder::neverReplacesWhatIsThere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first number") << "notes.txt" << QStringList {"notes.txt"} << "notes (1).txt";
    QTest::newRow("next free number")
        << "notes.txt" << QStringList {"notes.txt", "notes (1).txt"} << "notes (2).txt";
    QTest::newRow("no suffix") << "README" << QStringList {"README"} << "README (1)";
    // The number goes before the last dot: a.tar.gz splits into a.tar and .gz.
    QTest::newRow("last suffix only") << "a.tar.gz" << QStringList {"a.tar.gz"} << "a.tar (1).gz";
    // The leading dot belongs to the name and starts no suffix, so the number goes at the end.
    QTest::newRow("hidden file") << ".profile" << QStringList {".profile"} << ".profile (1)";
}

void TestDownloadFolder::neverReplacesWhatIsThere()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &existing : taken)
        writeFile(dir.filePath(existing), "old");

    const QuorvelDownloadFolder::Saved saved = QuorvelDownloadFolder(dir.path()).save(name, "new");
    QCOMPARE(saved.error, QString());
    QCOMPARE(saved.path, dir.filePath(expected));
    QCOMPARE(contentOf(saved.path), QByteArray("new"));
    // The files that the numbering stepped over must keep their old bytes too.
    for (const QString &existing : taken)
        QCOMPARE(contentOf(dir.filePath(existing)), QByteArray("old"));
}

void TestDownloadFolder::danglingLinksAreNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The link's target is never created. QFile::exists() says false for such a link, so that
    // check alone would take the name as free, and writing through the link would create
    // elsewhere.bin.
    QVERIFY(QFile::link(dir.filePath("elsewhere.bin"), dir.filePath("link.bin")));

    const QuorvelDownloadFolder::Saved saved = QuorvelDownloadFolder(dir.path()).save("link.bin", "new");
    QCOMPARE(saved.path, dir.filePath("link (1).bin"));
    QVERIFY(!QFile::exists(dir.filePath("elsewhere.bin")));
}

void TestDownloadFolder::reportsAFolderItCannotCreate()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A plain file stands where a folder is needed, so creating file/sub fails whatever the user's
    // permissions.
    writeFile(dir.filePath("file"), "x");

    const QuorvelDownloadFolder::Saved saved
        = QuorvelDownloadFolder(dir.filePath("file/sub")).save("a.bin", "new");
    QCOMPARE(saved.path, QString());
    QVERIFY(saved.error.contains("cannot create the folder"));
}

QTEST_GUILESS_MAIN(TestDownloadFolder)
#include "tst_download_folder.moc"
