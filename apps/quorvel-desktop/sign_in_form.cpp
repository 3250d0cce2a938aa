// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "sign_in_form.h"

#include "colors.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {

// Builds the sign-in page, a coloured welcome panel beside a centred form, and hands what was
// entered to whoever listens to signInRequested. The form does not sign in by itself: the button
// and the Enter key both lead to submit, which emits the credentials, and the owner reports back
// through setBusy, showError and clearError. Those three share one status label, which is hidden
// while there is nothing to say.
QSpinBox *int32SpinBox(QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    // A spin box starts with the range 0 to 99 and clamps what it is given, so an id of 100000
    // would silently become 99.
    box->setRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return box;
}

} // namespace

SignInForm::SignInForm(QWidget *parent)
    : QWidget(parent)
    , m_user(new QLineEdit(this))
    , m_signature(new QLineEdit(this))
    , m_appId(int32SpinBox(this))
    , m_accountType(int32SpinBox(this))
    , m_signIn(new QPushButton(tr("Sign in"), this))
    , m_status(new QLabel(this))
{
    // The object names are how WindowDriver finds these widgets; renaming one breaks the scripted
    // scenes that use it.
    setObjectName(QStringLiteral("signInForm"));
    m_user->setObjectName(QStringLiteral("user"));
    m_signature->setObjectName(QStringLiteral("signature"));
    m_appId->setObjectName(QStringLiteral("appId"));
    m_accountType->setObjectName(QStringLiteral("accountType"));
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_status->setObjectName(QStringLiteral("signInStatus"));

    m_user->setPlaceholderText(tr("for example alice"));
    // Masks only the display; text() still returns what was typed.
    m_signature->setEchoMode(QLineEdit::Password);
    m_signature->setPlaceholderText(tr("the user's signature"));
    m_signIn->setDefault(true);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *title = new QLabel(tr("Sign in"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *fields = new QFormLayout;
    // The letter after & becomes the shortcut that moves the focus to the field in the same row.
    fields->addRow(tr("&User"), m_user);
    fields->addRow(tr("&Signature"), m_signature);
    fields->addRow(tr("&App id"), m_appId);
    fields->addRow(tr("Account &type"), m_accountType);

    auto *box = new QWidget(this);
    box->setFixedWidth(360);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(title);
    boxLayout->addSpacing(12);
    boxLayout->addLayout(fields);
    boxLayout->addWidget(m_status);
    boxLayout->addWidget(m_signIn, 0, Qt::AlignRight);

    auto *formSide = new QVBoxLayout;
    // Free height is shared 2 to 3, which puts the box slightly above the middle: of 500 spare
    // pixels, 200 go above it and 300 below.
    formSide->addStretch(2);
    formSide->addWidget(box, 0, Qt::AlignHCenter);
    formSide->addStretch(3);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(createWelcome());
    layout->addLayout(formSide, 1);

    connect(m_signIn, &QPushButton::clicked, this, &SignInForm::submit);
    connect(m_user, &QLineEdit::returnPressed, this, &SignInForm::submit);
    connect(m_signature, &QLineEdit::returnPressed, this, &SignInForm::submit);
    // Giving the form the focus puts the cursor into the user field.
    setFocusProxy(m_user);
    clearError();
}

QWidget *SignInForm::createWelcome()
{
    auto *welcome = new QFrame(this);
    welcome->setObjectName(QStringLiteral("welcome"));
    welcome->setFixedWidth(320);
    const QColor highlight = palette().color(QPalette::Highlight);
    // The #welcome selector limits the gradient to this frame, so the labels inside do not draw it
    // again. The colours are read from the palette once, when the panel is built.
    welcome->setStyleSheet(QStringLiteral("#welcome { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                          "stop:0 %1, stop:1 %2); } #welcome QLabel { color: %3; }")
                               .arg(highlight.name(), highlight.darker(150).name(),
                                   palette().color(QPalette::HighlightedText).name()));
    auto *name = new QLabel(QStringLiteral("Quorvel"), welcome);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 2.4);
    nameFont.setBold(true);
    name->setFont(nameFont);
    auto *about = new QLabel(tr("Messages, files and groups through the Quorvel library. On the emulator, "
                                "the peer echo answers everything you send, and the group lobby is open to "
                                "all."),
        welcome);
    about->setWordWrap(true);

    auto *layout = new QVBoxLayout(welcome);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch(2);
    layout->addWidget(name);
    layout->addSpacing(8);
    layout->addWidget(about);
    layout->addStretch(3);
    return welcome;
}

void SignInForm::setCredentials(const ChatSession::Credentials &credentials)
{
    m_user->setText(credentials.userId);
    m_signature->setText(credentials.signature);
    m_appId->setValue(credentials.appId);
    m_accountType->setValue(credentials.accountType);
}

ChatSession::Credentials SignInForm::credentials() const
{
    // The values are matched by position, so their order has to follow that of
    // ChatSession::Credentials.
    return {m_user->text(), m_signature->text(), m_appId->value(), m_accountType->value()};
}

void SignInForm::setBusy(bool busy)
{
    const QList<QWidget *> inputs {m_user, m_signature, m_appId, m_accountType, m_signIn};
    for (QWidget *input : inputs)
        input->setEnabled(!busy);
    // Only the start of a sign-in changes the label. After setBusy(false) the text stays until
    // showError or clearError replaces it.
    if (busy) {
        // Drops the failure colour that an earlier showError may have left on the label.
        m_status->setStyleSheet(QString());
        m_status->setText(tr("Signing in…"));
        m_status->show();
    }
}

void SignInForm::showError(const QString &error)
{
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(colors::failure().name()));
    m_status->setText(error);
    m_status->show();
}

void SignInForm::clearError()
{
    // Hidden as well as emptied, so that the label takes no room in the layout.
    m_status->clear();
    m_status->hide();
}

void SignInForm::submit()
{
    // Enter in a text field calls this without going through the button, so the button's state is
    // checked here to keep a second request from starting during a sign-in.
    if (!m_signIn->isEnabled())
        return;
    Q_EMIT signInRequested(credentials());
}
