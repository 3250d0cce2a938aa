// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The facade's class as the host sees it, and its single object.
#include <quorvel/quorvel.h>

#include <QMetaMethod>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Qt calls this hook from every QObject constructor; it lets the test count
// constructions without touching the class.
QT_BEGIN_NAMESPACE
extern Q_CORE_EXPORT quintptr qtHookData[];
QT_END_NAMESPACE

namespace {
// The place in Qt's hook table for the callback on new objects, QHooks::AddQObject in Qt's private
// header.
constexpr int kAddQObjectHook = 3;
std::mutex g_mutex; // seen by ThreadSanitizer, unlike a contended QMutex
// Used for comparing addresses only. The hook runs inside the QObject constructor, so an entry may
// point to an unfinished object, or later to one already destroyed.
QList<QObject *> g_constructed;
// Runs on whichever thread constructs the object, hence the lock. It must not create a QObject
// itself: the hook would call it again while the mutex is held.
void recordConstruction(QObject *object)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_constructed.append(object);
}
} // namespace

// Checks the facade from outside, through its meta-object and type traits, so a changed signal, an
// added property or a second object is noticed. All tests share the process's one facade.
class TestFacadeObject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must stay the first slot. Qt Test runs slots in the order of declaration, and any earlier
    // getInstance() call would create the object before the hook is set.
    void getInstanceCreatesOneObjectAcrossThreads();
    void metaObjectHasExactlyTheSixSignals_data();
    void metaObjectHasExactlyTheSixSignals();
    void metaObjectHasNothingElse();
    void castsByClassName();
    void isNotCopyable();
};

// Runs first, while no facade exists in this process.
void TestFacadeObject::getInstanceCreatesOneObjectAcrossThreads()
{
    // Set before any thread starts, so that the construction can't be missed. The table holds
    // plain integers, hence the cast of the function pointer.
    qtHookData[kAddQObjectHook] = reinterpret_cast<quintptr>(&recordConstruction);
    constexpr int kThreads = 16;
    // Sized in advance so that each thread writes its own element and needs no lock.
    std::vector<Quorvel *> seen(kThreads, nullptr);
    // Holds the threads back until all are started, so that their first calls to getInstance() are
    // likely to overlap.
    std::atomic<bool> go {false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = Quorvel::getInstance();
        });
    }
    go = true;
    // After the joins, the results and the recorded list can be read without the mutex.
    for (auto &t : threads)
        t.join();
    // Removed before the first check, since a failing check returns at once and would leave the
    // hook set for the later tests.
    qtHookData[kAddQObjectHook] = 0;

    // Needed because sixteen null pointers would pass the equality checks below.
    QVERIFY(seen[0] != nullptr);
    // Other QObjects (Qt's adopted-thread objects) may be made meanwhile.
    QCOMPARE(g_constructed.count(static_cast<QObject *>(seen[0])), 1);
    for (Quorvel *p : seen)
        QCOMPARE(p, seen[0]);
    QCOMPARE(Quorvel::getInstance(), seen[0]);
    QCOMPARE(Quorvel::getInstance()->parent(), nullptr);
}

// The index is the signal's place in the class, so reordering the declarations fails here even if
// every signature stays the same.
void TestFacadeObject::metaObjectHasExactlyTheSixSignals_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QList<QByteArray>>("parameterNames");

    QTest::newRow("sigRecMsg") << 0 << QByteArray("sigRecMsg(QString,QString)")
                               << QList<QByteArray> {"peerID", "info"};
    QTest::newRow("sigJoinGroup") << 1 << QByteArray("sigJoinGroup(QString,QStringList)")
                                  << QList<QByteArray> {"groupId", "ids"};
    QTest::newRow("sigQuitGroup") << 2 << QByteArray("sigQuitGroup(QString,QStringList)")
                                  << QList<QByteArray> {"groupId", "ids"};
    QTest::newRow("sigKickOffline") << 3 << QByteArray("sigKickOffline()") << QList<QByteArray> {};
    QTest::newRow("sigResult") << 4 << QByteArray("sigResult(QJsonObject)") << QList<QByteArray> {"obj"};
    QTest::newRow("sigRecFile") << 5 << QByteArray("sigRecFile(QString,const char*,uint32_t)")
                                << QList<QByteArray> {"fileName", "buf", "len"};
}

void TestFacadeObject::metaObjectHasExactlyTheSixSignals()
{
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(QList<QByteArray>, parameterNames);

    const QMetaObject &mo = Quorvel::staticMetaObject;
    // The offset skips the methods inherited from QObject, so index 0 is the facade's first own
    // method.
    const QMetaMethod method = mo.method(mo.methodOffset() + index);
    QCOMPARE(method.methodSignature(), signature);
    QCOMPARE(method.methodType(), QMetaMethod::Signal);
    QCOMPARE(method.access(), QMetaMethod::Public);
    QCOMPARE(method.parameterNames(), parameterNames);
    QCOMPARE(method.returnType(), int(QMetaType::Void));
}

void TestFacadeObject::metaObjectHasNothingElse()
{
    const QMetaObject &mo = Quorvel::staticMetaObject;
    QCOMPARE(mo.className(), "Quorvel");
    QCOMPARE(mo.superClass(), &QObject::staticMetaObject);
    // Counts signals, slots and invokable methods together, so a new one of any kind must change
    // this number.
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 6);
    QCOMPARE(mo.propertyCount() - mo.propertyOffset(), 0);
    QCOMPARE(mo.enumeratorCount() - mo.enumeratorOffset(), 0);
    QCOMPARE(mo.classInfoCount() - mo.classInfoOffset(), 0);
    // Counts only constructors marked Q_INVOKABLE, not those of plain C++.
    QCOMPARE(mo.constructorCount(), 0);
    // The same index 5 as in the sigRecFile row of the data table.
    const QMetaMethod recFile = mo.method(mo.methodOffset() + 5);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6's moc records the meta-type of every parameter from the
    // declaration, with no registration by the library: the name
    // "uint32_t" stays unknown.
    QCOMPARE(recFile.parameterMetaType(1), QMetaType::fromType<const char *>());
    QCOMPARE(recFile.parameterMetaType(2), QMetaType::fromType<uint32_t>());
    QVERIFY(!QMetaType::fromName("uint32_t").isValid());
#else
    // The last two parameters of sigRecFile are known by name only.
    QCOMPARE(recFile.parameterType(1), int(QMetaType::UnknownType));
    // In Qt 5 a queued connection to this signal needs both types registered by name first; these
    // checks hold as long as nothing in the process has done so.
    QCOMPARE(recFile.parameterType(2), int(QMetaType::UnknownType));
    QCOMPARE(QMetaType::type("uint32_t"), int(QMetaType::UnknownType));
#endif
}

void TestFacadeObject::castsByClassName()
{
    Quorvel *facade = Quorvel::getInstance();
    QCOMPARE(facade->qt_metacast("Quorvel"), static_cast<void *>(facade));
    // Goes through QObject * first, because the result must be the address of that base part.
    QCOMPARE(facade->qt_metacast("QObject"), static_cast<void *>(static_cast<QObject *>(facade)));
    QCOMPARE(facade->qt_metacast("QThread"), nullptr);
    QCOMPARE(qobject_cast<Quorvel *>(static_cast<QObject *>(facade)), facade);
}

// The traits judge from outside the class, so a private or deleted constructor counts as missing.
void TestFacadeObject::isNotCopyable()
{
    QVERIFY(!std::is_copy_constructible_v<Quorvel>);
    QVERIFY(!std::is_copy_assignable_v<Quorvel>);
    QVERIFY(!std::is_default_constructible_v<Quorvel>);
    QVERIFY(std::has_virtual_destructor_v<Quorvel>);
}

QTEST_GUILESS_MAIN(TestFacadeObject)
#include "tst_facade_object.moc"
