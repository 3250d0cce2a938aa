// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The URLs that name the shared service's Redis.
#include "redis/redis_endpoint.h"

#include <QtTest>

class TestRedisUrl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesWhatItNames_data();
    void parsesWhatItNames();
    void rejectsWithoutRepeatingTheUrl_data();
    void rejectsWithoutRepeatingTheUrl();
    void takesAPasswordFromElsewhere_data();
    void takesAPasswordFromElsewhere();
    void readsThePasswordFilesFirstLine_data();
    void readsThePasswordFilesFirstLine();
};

void TestRedisUrl::parsesWhatItNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("database");
    QTest::addColumn<QString>("shown");

    QTest::newRow("host and port") << "redis://127.0.0.1:6380"
                                   << "127.0.0.1" << 6380 << ""
                                   << "" << QByteArray() << 0 << "redis://127.0.0.1:6380";
    QTest::newRow("default port") << "redis://localhost"
                                  << "localhost" << 6379 << ""
                                  << "" << QByteArray() << 0 << "redis://localhost:6379";
    QTest::newRow("database") << "redis://127.0.0.1:7000/3"
                              << "127.0.0.1" << 7000 << ""
                              << "" << QByteArray() << 3 << "redis://127.0.0.1:7000/3";
    QTest::newRow("password") << "redis://:s3cret@127.0.0.1:7000"
                              << "127.0.0.1" << 7000 << ""
                              << "" << QByteArray("s3cret") << 0 << "redis://:***@127.0.0.1:7000";
    QTest::newRow("user and encoded password")
        << "redis://tester:p%40ss%3Aw%2Frd@127.0.0.1:7000/1"
        << "127.0.0.1" << 7000 << ""
        << "tester" << QByteArray("p@ss:w/rd") << 1 << "redis://tester:***@127.0.0.1:7000/1";
    QTest::newRow("password with @") << "redis://:a@b@127.0.0.1:7000"
                                     << "127.0.0.1" << 7000 << ""
                                     << "" << QByteArray("a@b") << 0 << "redis://:***@127.0.0.1:7000";
    QTest::newRow("IPv6") << "redis://[::1]:7001"
                          << "::1" << 7001 << ""
                          << "" << QByteArray() << 0 << "redis://[::1]:7001";
    QTest::newRow("cluster seeds") << "redis://:pw@10.0.0.1:7001,10.0.0.2,[::1]:7003"
                                   << "10.0.0.1" << 7001 << ""
                                   << "" << QByteArray("pw") << 0
                                   << "redis://:***@10.0.0.1:7001,10.0.0.2:6379,[::1]:7003";
    QTest::newRow("unix socket") << "unix:///run/redis/redis.sock"
                                 << "" << 6379 << "/run/redis/redis.sock"
                                 << "" << QByteArray() << 0 << "unix:///run/redis/redis.sock";
    QTest::newRow("unix socket with password and database")
        << "unix://:pw@/tmp/r.sock?db=2"
        << "" << 6379 << "/tmp/r.sock"
        << "" << QByteArray("pw") << 2 << "unix://:***@/tmp/r.sock?db=2";
}

void TestRedisUrl::parsesWhatItNames()
{
    QFETCH(QString, url);
    std::string error;
    const std::optional<timemu::RedisEndpoint> endpoint = timemu::parseRedisUrl(url.toStdString(), &error);
    QVERIFY2(endpoint, error.c_str());
    QTEST(QString::fromStdString(endpoint->host), "host");
    QTEST(endpoint->port, "port");
    QTEST(QString::fromStdString(endpoint->socketPath), "socket");
    QTEST(QString::fromStdString(endpoint->user), "user");
    QTEST(QByteArray::fromStdString(endpoint->password), "password");
    QTEST(endpoint->database, "database");
    QTEST(QString::fromStdString(endpoint->shown()), "shown");
    // Every seed alone keeps the credentials and the database.
    for (const timemu::RedisEndpoint &seed : endpoint->seeds()) {
        QCOMPARE(QByteArray::fromStdString(seed.password), QByteArray::fromStdString(endpoint->password));
        QCOMPARE(seed.database, endpoint->database);
        QVERIFY(seed.moreSeeds.empty());
    }
    QCOMPARE(endpoint->seeds().size(), endpoint->moreSeeds.size() + 1);
}

void TestRedisUrl::rejectsWithoutRepeatingTheUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << ""
                           << "expected redis://[:PASSWORD@]HOST:PORT[/DB] or unix:///PATH";
    QTest::newRow("other scheme") << "http://127.0.0.1:6379"
                                  << "expected redis://[:PASSWORD@]HOST:PORT[/DB] or unix:///PATH";
    QTest::newRow("no host") << "redis://:6379"
                             << "no host";
    QTest::newRow("port not a number") << "redis://:hunter2@host:http"
                                       << "the port must be a number from 1 to 65535";
    QTest::newRow("port out of range") << "redis://host:65536"
                                       << "the port must be a number from 1 to 65535";
    QTest::newRow("empty port") << "redis://host:"
                                << "empty port";
    QTest::newRow("empty seed") << "redis://:hunter2@host:1,,host:2"
                                << "no host";
    QTest::newRow("seed port out of range") << "redis://host:1,host:70000"
                                            << "the port must be a number from 1 to 65535";
    QTest::newRow("database not a number") << "redis://:hunter2@host:1/x"
                                           << "the database must be a number";
    QTest::newRow("credentials without colon") << "redis://hunter2@host:1"
                                               << "credentials must be [USER]:PASSWORD@";
    QTest::newRow("empty password") << "redis://:@host:1"
                                    << "empty password";
    QTest::newRow("bad encoding") << "redis://:hunter2%zz@host:1"
                                  << "bad percent-encoding in the credentials";
    QTest::newRow("relative socket") << "unix://hunter2.sock"
                                     << "the socket's path must be absolute";
    QTest::newRow("unknown parameter") << "unix:///r.sock?password=hunter2"
                                       << "the only parameter is db=NUMBER";
}

void TestRedisUrl::rejectsWithoutRepeatingTheUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    std::string said;
    QVERIFY(!timemu::parseRedisUrl(url.toStdString(), &said));
    QCOMPARE(QString::fromStdString(said), error);
    QVERIFY(!QString::fromStdString(said).contains("hunter2"));
}

void TestRedisUrl::takesAPasswordFromElsewhere_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("namesPassword"); // ps would show it
    QTest::newRow("no credentials") << "redis://127.0.0.1:7000"
                                    << "" << QByteArray("elsewhere") << false;
    QTest::newRow("a user alone") << "redis://lab-t@127.0.0.1:7000"
                                  << "lab-t" << QByteArray("elsewhere") << false;
    QTest::newRow("a user with an empty password") << "redis://lab-t:@127.0.0.1:7000"
                                                   << "lab-t" << QByteArray("elsewhere") << false;
    QTest::newRow("the URL's own password wins") << "redis://lab-t:inurl@127.0.0.1:7000"
                                                 << "lab-t" << QByteArray("inurl") << true;
    QTest::newRow("a socket and a user") << "unix://lab-t@/tmp/r.sock"
                                         << "lab-t" << QByteArray("elsewhere") << false;
}

void TestRedisUrl::takesAPasswordFromElsewhere()
{
    QFETCH(QString, url);
    std::string error;
    const std::optional<timemu::RedisEndpoint> endpoint
        = timemu::parseRedisUrl(url.toStdString(), &error, std::string("elsewhere"));
    QVERIFY2(endpoint, error.c_str());
    QTEST(QString::fromStdString(endpoint->user), "user");
    QTEST(QByteArray::fromStdString(endpoint->password), "password");
    QVERIFY(!QString::fromStdString(endpoint->shown()).contains("elsewhere"));
    QTEST(timemu::urlNamesPassword(url.toStdString()), "namesPassword");
}

void TestRedisUrl::readsThePasswordFilesFirstLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("password"); // empty: refused
    QTest::newRow("a line") << QByteArray("s3cret\n") << QByteArray("s3cret");
    QTest::newRow("no line end") << QByteArray("s3cret") << QByteArray("s3cret");
    QTest::newRow("a Windows line end, more lines")
        << QByteArray("s3 cret\r\nother\n") << QByteArray("s3 cret");
    QTest::newRow("an empty first line") << QByteArray("\ns3cret\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestRedisUrl::readsThePasswordFilesFirstLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, password);
    QTemporaryDir dir;
    QFile file(dir.filePath("password"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    std::string error;
    const std::optional<std::string> read = timemu::readPasswordFile(file.fileName().toStdString(), &error);
    QCOMPARE(QByteArray::fromStdString(read.value_or(std::string())), password);
    QCOMPARE(error.empty(), !password.isEmpty());
    QVERIFY(!QString::fromStdString(error).contains("s3cret"));
}

QTEST_GUILESS_MAIN(TestRedisUrl)
#include "tst_redis_url.moc"
