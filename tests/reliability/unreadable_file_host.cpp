// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sends a file that its user may not read. Run as root, which reads every
// file, it first becomes the user nobody. Prints what the library did:
//   line <debug line>
//   pending <operation> <target>
//   result <kind> <success> <code>
// Exit status 77: it could not become another user; 78: the file is readable.
#include <quorvel/quorvel.h>

#include <tim_emulator.h>

#include <QJsonObject>

#include <cstdio>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

void printDebugLine(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        std::printf("line %s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const char *path = argv[1];
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0
            || ::setuid(nobody->pw_uid) != 0)
            return 77;
    }
    if (::access(path, R_OK) == 0)
        return 78;

    qInstallMessageHandler(&printDebugLine);
    timemu::setRequestMode(timemu::RequestMode::Manual);
    Quorvel *facade = Quorvel::getInstance();
    QObject::connect(facade, &Quorvel::sigResult, [](const QJsonObject &result) {
        std::printf("result %s %s %d\n", qPrintable(result.value(QStringLiteral("RequstType")).toString()),
            result.value(QStringLiteral("Success")).toBool() ? "true" : "false",
            result.value(QStringLiteral("ErrorCode")).toInt());
    });
    facade->sendC2CFile(QStringLiteral("peer"), QString::fromLocal8Bit(path));
    for (const timemu::PendingRequest &request : timemu::pendingRequests())
        std::printf("pending %s %s\n", request.operation.c_str(), request.target.c_str());
    timemu::completeNext(timemu::Outcome::failed(6004, std::string("cannot read the file")));
    return 0;
}
