// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "chat_window.h"

#include "chat_session.h"
#include "colors.h"
#include "conversation_delegate.h"
#include "group_panel.h"
#include "message_delegate.h"
#include "message_view.h"
#include "sign_in_form.h"
#include "visible_text.h"

#include <quorvel/quorvel_conversation_model.h>

#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Builds the main window's widgets in code and keeps them in step with the session. What the user
// does becomes a call on ChatSession, and the session's signals lead back to showSessionState(),
// showSignInFailure() and showConversation(), which read the state from the session again and keep
// no copy of it. Which controls can be used is worked out in updateActions(), called after a
// change of state, of conversation or of typed text. The show functions and updateActions() use
// the widgets without checking them, so the create functions have to run first.
constexpr int kNoticeTimeoutMs = 10000;

} // namespace

// The window keeps a plain pointer to the session and does not own it, so the session has to live
// as long as the window does.
ChatWindow::ChatWindow(ChatSession *session, QWidget *parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_pages(new QStackedWidget(this))
    , m_signInForm(new SignInForm(this))
{
    // The order matters: the form becomes page 0 and the chat page 1, and showSessionState() and
    // showSignInFailure() switch pages by these numbers.
    m_pages->addWidget(m_signInForm);
    m_pages->addWidget(createChatPage());
    setCentralWidget(m_pages);

    QMenu *sessionMenu = menuBar()->addMenu(tr("&Session"));
    m_signOut = sessionMenu->addAction(tr("Sign &out"), m_session, &ChatSession::signOut);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    sessionMenu->addSeparator();
    QAction *quit = sessionMenu->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    connect(m_signInForm, &SignInForm::signInRequested, this, &ChatWindow::signIn);
    connect(m_session, &ChatSession::signedInChanged, this, &ChatWindow::showSessionState);
    connect(m_session, &ChatSession::signInFailed, this, &ChatWindow::showSignInFailure);
    connect(m_session, &ChatSession::currentConversationChanged, this, &ChatWindow::showConversation);
    connect(m_session, &ChatSession::notice, this,
        [this](const QString &text) { statusBar()->showMessage(text, kNoticeTimeoutMs); });

    setMinimumSize(minimumWindowSize());
    resize(960, 640);
    // The signals report only later changes, so what the session already holds is shown by calling
    // their handlers once. This comes last because both end in updateActions(), which needs the
    // panes and the "Sign out" action.
    showSessionState();
    showConversation();
}

// Puts the banner above the three panes. The panes are made before the connections below, which
// need the group panel and the delegate that createMessagePane() creates.
QWidget *ChatWindow::createChatPage()
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(createConversationPane());
    splitter->addWidget(createMessagePane());
    m_groupPanel = new GroupPanel(m_session->members(), this);
    splitter->addWidget(m_groupPanel);
    // Only the middle pane has a stretch factor, so a wider window gives its extra room to the
    // messages.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    // The widths add up to 960, the width the constructor gives the window.
    splitter->setSizes({250, 520, 190});
    splitter->setChildrenCollapsible(false);

    connect(m_groupPanel, &GroupPanel::refreshRequested, m_session, &ChatSession::refreshMembers);
    // The delegate knows the row but not the conversation. The view shows the messages of the
    // current conversation, so its id and this row together name the message to send again.
    connect(m_messageDelegate, &MessageDelegate::retryRequested, this, [this](const QModelIndex &index) {
        m_session->retry(m_session->currentConversation(), index.row());
    });
    connect(m_groupPanel, &GroupPanel::leaveRequested, m_session, &ChatSession::leaveGroup);

    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createBanner());
    layout->addWidget(splitter, 1);
    return page;
}

// Also wires the row of actions below the list. Current rows and typed names both end up as calls
// on the session, which answers through its signals.
QWidget *ChatWindow::createConversationPane()
{
    m_user = new QLabel(this);
    m_user->setObjectName(QStringLiteral("signedInUser"));
    // Shows an id that happens to contain markup as it is written, instead of letting the label
    // interpret it.
    m_user->setTextFormat(Qt::PlainText);
    m_conversations = new QListView(this);
    m_conversations->setObjectName(QStringLiteral("conversations"));
    m_conversations->setModel(m_session->conversations());
    m_conversations->setItemDelegate(new ConversationDelegate(m_conversations));
    m_conversations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_conversations->setSelectionMode(QAbstractItemView::SingleSelection);
    m_conversations->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_conversations->setMinimumWidth(120);
    // Connected after setModel(), which gives the view a new selection model. Moving with the
    // keyboard comes through here as well as clicking, and so does the row that showConversation()
    // sets. An invalid index means that no row is current and leaves the open conversation as it
    // is.
    connect(m_conversations->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            if (current.isValid())
                m_session->openConversation(current.data(QuorvelConversationModel::IdRole).toString());
        });

    m_target = new QLineEdit(this);
    m_target->setObjectName(QStringLiteral("target"));
    m_target->setPlaceholderText(tr("echo, lobby, …"));
    m_target->setToolTip(tr("A peer to chat with, or a group to create or join"));
    m_openChat = new QPushButton(tr("Chat"), this);
    m_openChat->setObjectName(QStringLiteral("openChat"));
    m_openChat->setToolTip(tr("Open a conversation with this peer"));
    m_createGroup = new QPushButton(tr("Create"), this);
    m_createGroup->setObjectName(QStringLiteral("createGroup"));
    m_createGroup->setToolTip(tr("Create this group"));
    m_joinGroup = new QPushButton(tr("Join"), this);
    m_joinGroup->setObjectName(QStringLiteral("joinGroup"));
    m_joinGroup->setToolTip(tr("Join this group"));

    // Reads the field at the time of the call, so the handlers see what is typed then. Spaces
    // around a name are dropped: " lobby " becomes "lobby".
    const auto target = [this] { return m_target->text().trimmed(); };
    connect(m_openChat, &QPushButton::clicked, this, [this, target] {
        // The name is copied before the field is cleared, as it would be empty afterwards.
        const QString peer = target();
        m_target->clear();
        m_session->openPeer(peer);
    });
    // Goes through the button, because click() does nothing while the button is disabled: Enter on
    // an empty field or while signed out opens nothing.
    connect(m_target, &QLineEdit::returnPressed, m_openChat, &QPushButton::click);
    // A group's name stays typed until the group is open: a failed request
    // can be tried again.
    connect(m_createGroup, &QPushButton::clicked, this, [this, target] {
        if (!target().isEmpty())
            m_session->createGroup(target());
    });
    connect(m_joinGroup, &QPushButton::clicked, this, [this, target] {
        if (!target().isEmpty())
            m_session->joinGroup(target());
    });
    // The answer can come after the user has typed something else. If "lobby" was asked for and
    // the field now says "echo", the new text stays.
    connect(m_session, &ChatSession::groupJoined, this, [this, target](const QString &groupId) {
        if (target() == groupId)
            m_target->clear();
    });
    connect(m_target, &QLineEdit::textChanged, this, &ChatWindow::updateActions);

    // Two rows, so that the pane stays narrow in a small window.
    auto *actions = new QGridLayout;
    actions->addWidget(m_target, 0, 0);
    actions->addWidget(m_openChat, 0, 1);
    actions->addWidget(m_createGroup, 1, 0);
    actions->addWidget(m_joinGroup, 1, 1);

    auto *pane = new QWidget(this);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(8, 8, 0, 8);
    layout->addWidget(m_user);
    layout->addWidget(m_conversations, 1);
    layout->addLayout(actions);
    return pane;
}

// Sets m_messageDelegate, which createChatPage() then connects to the session's retry().
QWidget *ChatWindow::createMessagePane()
{
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("conversationTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);

    m_messages = new MessageView(this);
    m_messageDelegate = new MessageDelegate(m_messages);
    m_messages->setItemDelegate(m_messageDelegate);
    connect(m_messageDelegate, &MessageDelegate::folderRequested, this, &ChatWindow::openFolder);
    connect(m_messages, &MessageView::filesDropped, m_session, &ChatSession::sendFiles);

    m_compose = new QLineEdit(this);
    m_compose->setObjectName(QStringLiteral("compose"));
    m_compose->setPlaceholderText(tr("Write a message"));
    m_compose->setToolTip(tr("Files dropped onto the conversation are sent too"));
    // Wide enough for the placeholder, with the frame and text margins.
    m_compose->setMinimumWidth(m_compose->fontMetrics().horizontalAdvance(m_compose->placeholderText()) + 24);
    m_attach = new QPushButton(tr("Attach…"), this);
    m_attach->setObjectName(QStringLiteral("attach"));
    m_send = new QPushButton(tr("Send"), this);
    m_send->setObjectName(QStringLiteral("send"));
    connect(m_compose, &QLineEdit::returnPressed, this, &ChatWindow::sendComposed);
    connect(m_compose, &QLineEdit::textChanged, this, &ChatWindow::updateActions);
    connect(m_send, &QPushButton::clicked, this, &ChatWindow::sendComposed);
    connect(m_attach, &QPushButton::clicked, this, &ChatWindow::chooseFiles);

    // Attach beside the title rather than the message box: the row that
    // holds the box stays narrow enough for a small window.
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_attach, 0, Qt::AlignTop);
    auto *composeRow = new QHBoxLayout;
    composeRow->addWidget(m_compose, 1);
    composeRow->addWidget(m_send);

    auto *pane = new QWidget(this);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(titleRow);
    layout->addWidget(m_messages, 1);
    layout->addLayout(composeRow);
    return pane;
}

// Made once and then shown or hidden by showSessionState(), which also fills in the text.
QFrame *ChatWindow::createBanner()
{
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("offlineBanner"));
    const QColor failure = colors::failure();
    // The selector names the frame's object name, so the style stays off the label and the button
    // inside; the two names have to match. The background is the window colour moved 15 % towards
    // the failure colour: a green channel of 240 moves towards 38 and ends near 210.
    m_banner->setStyleSheet(
        QStringLiteral("#offlineBanner { background: %1; border-bottom: 1px solid %2; }")
            .arg(colors::mix(palette().color(QPalette::Window), failure, 0.15).name(), failure.name()));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("offlineReason"));
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_signInAgain = new QPushButton(tr("Sign in again"), m_banner);
    m_signInAgain->setObjectName(QStringLiteral("signInAgain"));
    connect(m_signInAgain, &QPushButton::clicked, this, [this] {
        // Keeps a second click from asking again while the first request runs. showSessionState()
        // enables the button again.
        m_signInAgain->setEnabled(false);
        m_session->signInAgain();
    });

    auto *layout = new QHBoxLayout(m_banner);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_bannerText, 1);
    layout->addWidget(m_signInAgain);
    m_banner->hide();
    return m_banner;
}

// The form is made busy before the session is called. If an outcome were reported from within
// signIn(), setting busy afterwards would lock the form again.
void ChatWindow::signIn(const ChatSession::Credentials &credentials)
{
    m_signInForm->setBusy(true);
    m_session->signIn(credentials);
}

// Chooses between three states: signed in, signed out by the service, and signed out. The second
// keeps the chat page, with the banner on top, so that the conversations can still be read.
void ChatWindow::showSessionState()
{
    const bool signedIn = m_session->isSignedIn();
    const bool forcedOffline = m_session->isForcedOffline();
    if (signedIn || forcedOffline) {
        m_pages->setCurrentIndex(1);
        const QString reason = m_session->offlineReason();
        // The text is set even while the banner stays hidden; only forcedOffline decides whether
        // it shows.
        m_bannerText->setText((reason.isEmpty() ? tr("The service signed you out.")
                                                : tr("The service signed you out: %1.").arg(reason))
            + QLatin1Char(' ') + tr("Nothing is sent or received until you sign in again."));
        m_banner->setVisible(forcedOffline);
        m_signInAgain->setEnabled(true);
        m_signInForm->setBusy(false);
        m_signInForm->clearError();
    } else {
        m_pages->setCurrentIndex(0);
        // A change that arrives while a sign-in is running must not unlock the form, so the
        // session is asked rather than busy being cleared.
        m_signInForm->setBusy(m_session->isSigningIn());
        m_signInForm->setFocus();
    }
    // The platform adds the application's display name.
    setWindowTitle(visibleText(m_session->userId()));
    m_user->setText(tr("Signed in as %1").arg(visibleText(m_session->userId())));
    updateActions();
}

// Releases the form that signIn() made busy and shows the error on it, whichever page the attempt
// came from.
void ChatWindow::showSignInFailure(int code)
{
    m_signInForm->setBusy(false);
    m_signInForm->showError(
        tr("The service refused the sign-in (%1).").arg(QuorvelRequest::describeCode(code)));
    // A failed "sign in again" leads back to the form.
    m_banner->hide();
    m_pages->setCurrentIndex(0);
    m_signInForm->setFocus();
}

// Swaps the message view, the list's current row, the title and the group panel to the session's
// current conversation. With none open, messages() gives null and the view is left without a
// model.
void ChatWindow::showConversation()
{
    const QString id = m_session->currentConversation();
    // Fetched before setModel(), since the view can't be asked for it once it has been replaced.
    QItemSelectionModel *previous = m_messages->selectionModel();
    m_messages->setModel(m_session->messages(id));
    delete previous; // a view makes a new one per model and keeps the old

    const int row = m_session->conversations()->indexOf(id);
    // An invalid index leaves the list with no current row, and the handler from
    // createConversationPane() ignores it. When a valid one changes the current row, that handler
    // calls openConversation() with the id that is already open.
    m_conversations->setCurrentIndex(m_session->conversations()->index(row));

    const bool isGroup = m_session->isGroup(id);
    if (id.isEmpty())
        m_title->setText(tr("No conversation open: choose one, or type a peer or a group below the list."));
    else
        m_title->setText(
            isGroup ? tr("Group %1").arg(visibleText(id)) : tr("Chat with %1").arg(visibleText(id)));
    // The panel is given the id for a peer as well, but is visible only for a group.
    m_groupPanel->setGroup(id);
    m_groupPanel->setVisible(isGroup);
    updateActions();
    // Has to follow updateActions(), because a box that is still disabled does not take the focus.
    if (!id.isEmpty())
        m_compose->setFocus();
}

// The one place that enables and disables the controls, from the sign-in state, the current
// conversation and the two text fields. Code that changes one of these has to lead here.
void ChatWindow::updateActions()
{
    const bool signedIn = m_session->isSignedIn();
    // Needs the sign-in too: after a forced sign-out a conversation is still current, but nothing
    // can be written to it.
    const bool open = signedIn && !m_session->currentConversation().isEmpty();
    // A name of spaces only counts as none, as the handlers trim it. Message text is not trimmed,
    // so two spaces enable Send but not Chat.
    const bool hasTarget = signedIn && !m_target->text().trimmed().isEmpty();
    m_compose->setEnabled(open);
    m_attach->setEnabled(open);
    m_send->setEnabled(open && !m_compose->text().isEmpty());
    m_openChat->setEnabled(hasTarget);
    m_createGroup->setEnabled(hasTarget);
    m_joinGroup->setEnabled(hasTarget);
    m_groupPanel->setActionsEnabled(signedIn);
    // Stays available after a forced sign-out, so that the user can leave the kept conversations
    // without signing in again.
    m_signOut->setEnabled(signedIn || m_session->isForcedOffline());
}

void ChatWindow::sendComposed()
{
    const QString text = m_compose->text();
    // Enter in the box arrives here without passing through the button, so the button's state is
    // checked for it.
    if (text.isEmpty() || !m_send->isEnabled())
        return;
    m_session->sendText(text);
    // Cleared at once, without waiting for the outcome: a message that fails is sent again from
    // its own row. Clearing also runs updateActions(), which disables Send.
    m_compose->clear();
}

void ChatWindow::chooseFiles()
{
    // open() rather than exec(): the window keeps running while it is shown.
    auto *dialog = new QFileDialog(this, tr("Send files to %1").arg(m_session->currentConversation()));
    dialog->setObjectName(QStringLiteral("attachDialog"));
    // No pointer to the dialog is kept, so it deletes itself on closing; otherwise each one would
    // stay until the window goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Cancelling does not emit filesSelected, so nothing is sent then.
    connect(dialog, &QFileDialog::filesSelected, m_session, &ChatSession::sendFiles);
    dialog->open();
}

void ChatWindow::openFolder(const QString &folder)
{
    // fromLocalFile() keeps characters such as "#" or "%" as part of the path, where parsing the
    // text as a URL would give them a meaning.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        statusBar()->showMessage(tr("Could not open %1").arg(folder), kNoticeTimeoutMs);
}
