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
    // The first visible item of that name, delegates and popups included.
    QQuickItem *item(const QString &objectName) const;
    // Waits for condition; false, with what on the warning channel, if it never held.
    bool waitFor(const std::function<bool()> &condition, const QString &what, int boundMs = 10000) const;

    // Waits for the item, visible and enabled, then clicks its middle.
    bool click(const QString &objectName);
    // Clicks the field and types text into it, after what it held.
    bool type(const QString &objectName, const QString &text, bool clear = true);
    // The text property of the item, empty when there is none.
    QString text(const QString &objectName) const;

private:
    QQuickWindow *m_window;
};
