// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "window_driver.h"

#include <quorvel/quorvel_message_model.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

// Turns requests such as "sign in" or "send this" into mouse, key and drop events on widgets
// looked up by object name. The larger steps are built from click and typeInto, which first wait
// until their widget can be used, and signIn and openConversation then wait for the result to
// show. Waiting runs the event loop, so the window keeps working meanwhile. The window is
// borrowed, not owned, and has to outlive the driver.
WindowDriver::WindowDriver(QWidget *window)
    : m_window(window)
{ }

bool WindowDriver::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

bool WindowDriver::click(const QString &buttonName)
{
    auto *button = find<QPushButton>(buttonName);
    // A button may be disabled for a while, as the sign-in button is during a sign-in, and a click
    // on it then would be lost.
    if (!button || !waitFor([button] { return button->isEnabled() && button->isVisible(); }))
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool WindowDriver::typeInto(const QString &lineEditName, const QString &text, bool pressEnter)
{
    auto *edit = find<QLineEdit>(lineEditName);
    if (!edit || !waitFor([edit] { return edit->isEnabled() && edit->isVisible(); }))
        return false;
    QTest::mouseClick(edit, Qt::LeftButton);
    // Selects and deletes what is there. Without this, "bob" typed into a field holding "alice"
    // would be added to the old text.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    if (pressEnter)
        QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

bool WindowDriver::clickRow(const QString &viewName, int row)
{
    auto *view = find<QAbstractItemView>(viewName);
    if (!view || !view->model() || row >= view->model()->rowCount())
        return false;
    // The rectangle is in the viewport's coordinates, so the click goes to the viewport and not to
    // the view around it.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
}

bool WindowDriver::signIn(const QString &user, const QString &signature)
{
    if (!typeInto(QStringLiteral("user"), user) || !typeInto(QStringLiteral("signature"), signature)
        || !click(QStringLiteral("signIn")))
        return false;
    auto *pages = m_window->findChild<QStackedWidget *>();
    return waitFor([pages] { return pages->currentIndex() == 1; });
}

bool WindowDriver::openConversation(const QString &id, const QString &buttonName)
{
    auto *title = find<QLabel>(QStringLiteral("conversationTitle"));
    if (!title || !typeInto(QStringLiteral("target"), id) || !click(buttonName))
        return false;
    // Only the end of the title is compared, so it may show other text before the id.
    return waitFor([title, id] { return title->text().endsWith(id); });
}

bool WindowDriver::send(const QString &text)
{
    // True means only that the text was typed and Enter pressed. Callers that need the message
    // sent or answered wait for that themselves.
    return typeInto(QStringLiteral("compose"), text, true);
}

bool WindowDriver::dropFiles(const QStringList &paths)
{
    QAbstractItemView *view = messageView();
    if (!view)
        return false;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    // The events hold only a pointer to this object. It stays valid because sendEvent returns
    // after the event has been handled.
    QMimeData mime;
    mime.setUrls(urls);
    QWidget *target = view->viewport();
    const QPoint position = target->rect().center();
    QDragEnterEvent enter(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the drag gets no drop, as with a real mouse.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(position, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QAbstractItemView *WindowDriver::messageView() const
{
    return find<QAbstractItemView>(QStringLiteral("messages"));
}

QuorvelMessageModel *WindowDriver::messages() const
{
    QAbstractItemView *view = messageView();
    return view ? qobject_cast<QuorvelMessageModel *>(view->model()) : nullptr;
}

bool WindowDriver::waitForMessage(const QString &sender, const QString &text) const
{
    return waitFor([this, sender, text] {
        // Fetched on every poll, so the search follows the view if it gets another model.
        const QuorvelMessageModel *model = messages();
        for (int row = 0; model && row < model->rowCount(); ++row) {
            const QuorvelMessageModel::Message message = model->at(row);
            if (message.sender == sender && message.text == text)
                return true;
        }
        return false;
    });
}
