// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The sign-in page: user, signature, app id and account type, and the
// reason when the service refuses.
#pragma once

#include "chat_session.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class SignInForm : public QWidget
{
    Q_OBJECT

public:
    explicit SignInForm(QWidget *parent = nullptr);

    void setCredentials(const ChatSession::Credentials &credentials);
    ChatSession::Credentials credentials() const;

    // While a sign-in is under way the form takes no input.
    void setBusy(bool busy);
    void showError(const QString &error);
    void clearError();

Q_SIGNALS:
    void signInRequested(const ChatSession::Credentials &credentials);

private:
    QWidget *createWelcome();
    void submit();

    QLineEdit *m_user;
    QLineEdit *m_signature;
    QSpinBox *m_appId;
    QSpinBox *m_accountType;
    QPushButton *m_signIn;
    QLabel *m_status;
};
