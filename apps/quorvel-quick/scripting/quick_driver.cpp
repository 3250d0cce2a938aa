// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "quick_driver.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QVariant>

namespace {

// isVisible() already takes the parents into account, but opacity() is the item's own, so the walk
// up to the root is what catches an item inside a page faded to 0.
bool shown(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    }
    return true;
}

// Depth first over the visual children, which is where delegates and popups hang, not over the
// QObject children. A hidden item of the wanted name does not end the search: with two pages that
// each have a "back", the one on show is found.
QQuickItem *find(QQuickItem *root, const QString &objectName)
{
    if (root->objectName() == objectName && shown(root))
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = find(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

QuickDriver::QuickDriver(QQuickWindow *window)
    : m_window(window)
{ }

QQuickItem *QuickDriver::item(const QString &objectName, QQuickItem *within) const
{
    return find(within ? within : m_window->contentItem(), objectName);
}

bool QuickDriver::waitFor(const std::function<bool()> &condition, const QString &what, int boundMs) const
{
    const QDeadlineTimer deadline(boundMs);
    // The condition is tested before the deadline, so one that already holds costs no wait, and it
    // is tested at least once even with a bound of 0.
    while (!condition()) {
        if (deadline.hasExpired()) {
            qWarning("quick driver: %s never came within %d ms", qPrintable(what), boundMs);
            return false;
        }
        // qWait() runs the event loop; a plain sleep would hold up the very loading and painting
        // that the condition waits for.
        QTest::qWait(10);
    }
    return true;
}

bool QuickDriver::click(const QString &objectName, QQuickItem *within)
{
    QQuickItem *target = nullptr;
    // The item is looked up anew at each try, as it may not exist yet when the wait starts. The
    // width must be above 0 because an item not laid out has no middle to hit.
    if (!waitFor(
            [&] {
                target = item(objectName, within);
                return target && target->isEnabled() && target->width() > 0;
            },
            QStringLiteral("an enabled \"%1\"").arg(objectName)))
        return false;
    // Layouts place items at the next frame: let them settle first.
    QTest::qWait(50);
    // Scene coordinates are the window's: an item of 100x40 placed at (20, 300) is clicked at (70,
    // 320).
    const QPointF middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    return true;
}

bool QuickDriver::type(const QString &objectName, const QString &text, bool clear)
{
    // A dialog of its own window may have taken the keyboard.
    m_window->requestActivate();
    if (!waitFor([this] { return QGuiApplication::focusWindow() == m_window; },
            QStringLiteral("the keyboard focus"))
        || !click(objectName))
        return false;
    QQuickItem *field = item(objectName);
    // Key events go to the window, which hands them to the item with the active focus, so typing
    // before the field has it would lose characters or put them elsewhere.
    if (!waitFor([field] { return field->hasActiveFocus(); },
            QStringLiteral("the focus in \"%1\"").arg(objectName)))
        return false;
    // With clear, the default, the text replaces what the field held.
    if (clear) {
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Delete);
    }
    // Qt Test types into a QWindow one Latin-1 character at a time.
    for (const QChar character : text)
        QTest::keyClick(m_window, character.toLatin1());
    // The end is compared, not the whole, since without clear older text may stand before it. An
    // empty text passes at once.
    return waitFor([&] { return this->text(objectName).endsWith(text); },
        QStringLiteral("the text \"%1\" in \"%2\"").arg(text, objectName));
}

QString QuickDriver::text(const QString &objectName) const
{
    QQuickItem *found = item(objectName);
    return found ? found->property("text").toString() : QString();
}

// -1 tells a list that is not on show from an empty one, so a wait for a count of 0 or more does
// not pass before the list appears.
int QuickDriver::count(const QString &objectName) const
{
    QQuickItem *list = item(objectName);
    return list ? list->property("count").toInt() : -1;
}

// The chain stops at the first step that fails, and that step's warning names what was missing.
bool QuickDriver::signIn(const QString &userId, const QString &signature)
{
    return type(QStringLiteral("user"), userId) && type(QStringLiteral("signature"), signature)
        && click(QStringLiteral("signIn"))
        && waitFor([this] { return item(QStringLiteral("signedInUser")); }, QStringLiteral("the sign-in"));
}

bool QuickDriver::openConversation(const QString &id, const QString &button)
{
    // Where the list and the conversation show side by side, "target" is already found and "back"
    // is not needed.
    if (!item(QStringLiteral("target")) && !click(QStringLiteral("back")))
        return false;
    return type(QStringLiteral("target"), id) && click(button)
        && waitFor([&] { return text(QStringLiteral("conversationTitle")).endsWith(id); },
            QStringLiteral("the conversation %1").arg(id));
}

// messages is the total in the list, not the number added: a first text to echo waits for 2, the
// text and its reply.
bool QuickDriver::say(const QString &text, int messages)
{
    return type(QStringLiteral("compose"), text) && click(QStringLiteral("send"))
        && waitFor([&] { return count(QStringLiteral("messages")) >= messages; },
            QStringLiteral("%1 messages after \"%2\"").arg(messages).arg(text));
}

bool QuickDriver::attach(const QString &path, int messages)
{
    if (!chooseFile(path))
        return false;
    // The count alone could be reached before a download has ended, hence the wait for "filePath"
    // too.
    return waitFor(
        [&] { return count(QStringLiteral("messages")) >= messages && item(QStringLiteral("filePath")); },
        QStringLiteral("%1 messages, the last a saved file").arg(messages));
}

bool QuickDriver::chooseFile(const QString &path)
{
    if (!click(QStringLiteral("attach")))
        return false;
    // The dialog is looked up among the window's QObject children, as item() only sees items of
    // the scene.
    QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("attachDialog"));
    if (!dialog
        || !waitFor(
            [dialog] { return dialog->property("visible").toBool(); }, QStringLiteral("the file dialog")))
        return false;
    // The dialog's own views differ between Qt versions and platforms; the
    // choice is what the window gets from it.
    QMetaObject::invokeMethod(dialog, "close");
    return QMetaObject::invokeMethod(
        dialog, "chosen", Q_ARG(QVariant, QVariant(QVariantList {QUrl::fromLocalFile(path)})));
}
