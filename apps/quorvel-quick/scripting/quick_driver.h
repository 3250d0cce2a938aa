// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Drives quorvel-quick's window with Qt Test's mouse and key events, by the
// objectName of its items, for the tests and the screenshots. Each step
// waits within a bound and says what never came.
#pragma once

#include <QString>

#include <functional>

class QQuickItem;
class QQuickWindow;

class QuickDriver
{
public:
    explicit QuickDriver(QQuickWindow *window);

    QQuickWindow *window() const { return m_window; }
    // The first visible item of that name, delegates and popups included,
    // in within when it is given.
    QQuickItem *item(const QString &objectName, QQuickItem *within = nullptr) const;
    // Waits for condition; false, with what on the warning channel, if it never held.
    bool waitFor(const std::function<bool()> &condition, const QString &what, int boundMs = 10000) const;

    // Waits for the item, visible and enabled, then clicks its middle.
    bool click(const QString &objectName, QQuickItem *within = nullptr);
    // Clicks the field and types text into it, after what it held.
    bool type(const QString &objectName, const QString &text, bool clear = true);
    // The text property of the item, empty when there is none.
    QString text(const QString &objectName) const;
    // The count property of the visible list of that name, -1 without one.
    int count(const QString &objectName) const;

    // The steps of a session, each done once what it leads to shows.
    bool signIn(const QString &userId, const QString &signature);
    // Types the peer or group below the list, then clicks openChat,
    // createGroup or joinGroup; on a phone it goes back to the list first.
    bool openConversation(const QString &id, const QString &button);
    // Sends the text in the open conversation; done once it holds messages.
    bool say(const QString &text, int messages);
    // Opens the file dialog and takes the file from it.
    bool chooseFile(const QString &path);
    // chooseFile(), done once the open
    // conversation holds messages, the last one a saved file.
    bool attach(const QString &path, int messages);

private:
    QQuickWindow *m_window;
};
