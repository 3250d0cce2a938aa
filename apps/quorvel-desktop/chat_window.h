// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The main window: the sign-in form until a user is signed in, then the
// conversations on the left, the open conversation in the middle and, for
// a group, its members on the right. A banner says when the service has
// signed the user out.
#pragma once

#include "chat_session.h"

#include <QMainWindow>

#include <cstdint>

class GroupPanel;
class MessageDelegate;
class MessageView;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class SignInForm;

class ChatWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ChatWindow(ChatSession *session, QWidget *parent = nullptr);

    SignInForm *signInForm() const { return m_signInForm; }
    GroupPanel *groupPanel() const { return m_groupPanel; }

    // The smallest size at which everything still shows whole.
    static QSize minimumWindowSize() { return {560, 400}; }

private:
    QWidget *createChatPage();
    QWidget *createConversationPane();
    QWidget *createMessagePane();
    QFrame *createBanner();

    void signIn(const ChatSession::Credentials &credentials);
    void showSessionState();
    void showSignInFailure(int code);
    void showConversation();
    void updateActions();
    void sendComposed();
    void chooseFiles();
    void openFolder(const QString &folder);

    ChatSession *m_session;
    QStackedWidget *m_pages;
    SignInForm *m_signInForm;
    QFrame *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QPushButton *m_signInAgain = nullptr;
    QLabel *m_user = nullptr;
    QListView *m_conversations = nullptr;
    QLineEdit *m_target = nullptr;
    QPushButton *m_openChat = nullptr;
    QPushButton *m_createGroup = nullptr;
    QPushButton *m_joinGroup = nullptr;
    QLabel *m_title = nullptr;
    MessageView *m_messages = nullptr;
    MessageDelegate *m_messageDelegate = nullptr;
    QLineEdit *m_compose = nullptr;
    QPushButton *m_attach = nullptr;
    QPushButton *m_send = nullptr;
    GroupPanel *m_groupPanel = nullptr;
    QAction *m_signOut = nullptr;
};
