// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Drives a ChatWindow as a person would, through clicks and key presses,
// for the tests and the screenshots.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QuorvelMessageModel;
class QAbstractItemView;

class WindowDriver
{
public:
    explicit WindowDriver(QWidget *window);

    // The window's child of that type and object name; null when missing.
    template <typename T>
    T *find(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

    // Waits, running events, until the condition holds; false when it does
    // not within the time.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000);

    // Each returns false when a widget is missing, disabled or the step
    // does not take effect within the time.
    bool click(const QString &buttonName);
    bool typeInto(const QString &lineEditName, const QString &text, bool pressEnter = false);
    bool clickRow(const QString &viewName, int row);

    // Fills in and submits the sign-in form; true once the chat shows.
    bool signIn(const QString &user, const QString &signature = QStringLiteral("secret"));
    // Types a peer or group and clicks the button ("openChat", "createGroup",
    // "joinGroup"); true once that conversation is open.
    bool openConversation(const QString &id, const QString &buttonName = QStringLiteral("openChat"));
    // Types the text into the message box and presses Enter.
    bool send(const QString &text);
    // Drags local files onto the open conversation and drops them there.
    bool dropFiles(const QStringList &paths);

    QAbstractItemView *messageView() const;
    // The open conversation's messages, or null.
    QuorvelMessageModel *messages() const;
    // True once the open conversation has a message with that text.
    bool waitForMessage(const QString &sender, const QString &text) const;

private:
    QWidget *m_window;
};
