// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The types of "import Quorvel", registered by hand on either Qt, so that
// the Qt 5 plugin and the Qt 6 module offer the same names.
#include "quorvel_qml_client.h"

#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_member_model.h>
#include <quorvel/quorvel_message_model.h>
#include <quorvel/quorvel_request.h>

#include <QQmlExtensionPlugin>
#include <QtQml>

class QuorvelQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override
    {
        qmlRegisterType<QuorvelQmlClient>(uri, 1, 0, "Client");
        qmlRegisterUncreatableType<QuorvelRequest>(
            uri, 1, 0, "Request", QStringLiteral("A request comes from a call on the Client"));
        // The client makes the models; QML reads their enums and calls them.
        const QString made = QStringLiteral("The Client makes its models");
        qmlRegisterUncreatableType<QuorvelConversationModel>(uri, 1, 0, "ConversationModel", made);
        qmlRegisterUncreatableType<QuorvelMessageModel>(uri, 1, 0, "MessageModel", made);
        qmlRegisterUncreatableType<QuorvelMemberModel>(uri, 1, 0, "MemberModel", made);
    }
};

#include "quorvel_qml_plugin.moc"
