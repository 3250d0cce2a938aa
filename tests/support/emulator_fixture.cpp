/*
 * Gives test cases a manually driven emulator and its journal as Qt strings. journalOf() filters
 * what journal() returns.
 */
#include "emulator_fixture.h"

namespace fixture {

void resetManual()
{
    timemu::reset();
    timemu::setRequestMode(timemu::RequestMode::Manual);
}

QStringList initJournal()
{
    return {
        "TIMSetMessageCallBack @MessageObserver",
        "TIMSetConnCallBack @ConnectionObserver",
        "TIMSetKickOfflineCallBack @KickOfflineObserver",
        "TIMDisableStorage",
        "TIMInit",
        "TIMDisableRecentContact",
        "TIMDisableRecentContactNotify",
    };
}

QJsonObject resultObject(bool success, const QString &kind, int code)
{
    return QJsonObject {{"Success", success}, {"RequstType", kind}, {"ErrorCode", code}};
}

QStringList journal()
{
    QStringList lines;
    for (const std::string &line : timemu::journal())
        lines.append(QString::fromStdString(line));
    return lines;
}

QStringList journalOf(const QStringList &operations)
{
    QStringList lines;
    for (const QString &line : journal()) {
        // The operation is the text before the first space, or the whole line without one. It must
        // match exactly: asking for "TIMDisableRecentContact" does not bring in
        // "TIMDisableRecentContactNotify".
        const QString operation = line.section(QLatin1Char(' '), 0, 0);
        if (operations.contains(operation))
            lines.append(line);
    }
    return lines;
}

} // namespace fixture
