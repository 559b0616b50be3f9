/*
 * Shows a logon page and a reactivation page under one tab bar and hands what the user typed to
 * AccountActions. Each button handler runs inside RunGuarded and builds its own AccountActions
 * over the session's settings and logon state. The outcome it gets back becomes an error text, a
 * pause or the closing of the dialog. The widgets must exist before FormCreate, which selects the
 * first page and sets the focus.
 */
#include "ui/logon/TFLogon.h"

#include "client/AccountActions.h"
#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "ui/widgets/GuardedHandler.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/Styles.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

namespace zorvane::ui {

namespace {

// The position is relative to `parent`, here a page of the stack, not to the dialog.
QLabel* WhiteLabel(const QString& text, QWidget* parent, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet("color: white;");
    label->setGeometry(left, top, width, 20);
    return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& hint, bool password, int left, int top)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    edit->setGeometry(left, top, 200, 22);
    return edit;
}

} // namespace

TFLogon::TFLogon(InstallerSession& session, TDM& dm, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_session(session), m_dm(dm), m_prompter(prompter, this)
{
    // The style sheet in BuildLayout selects QDialog#FLogon, so the background depends on this
    // exact name.
    setObjectName("FLogon");
    setWindowTitle("Logon");
    BuildLayout();
    FitOnScreen(this);
    FormCreate();
}

void TFLogon::BuildLayout()
{
    // The height is the tab bar's 35 plus the pages' 109; a change to one needs the others
    // adjusted.
    setFixedSize(610, 144);
    setAutoFillBackground(true);
    setStyleSheet("QDialog#FLogon { background: #4A4A4A; }");

    m_Tab = new QTabBar(this);
    m_Tab->setObjectName("Tab");
    m_Tab->addTab(MakeIcon(IconKind::Account, 16, kDarkIcon), "Log in");
    m_Tab->addTab(MakeIcon(IconKind::Refresh, 16, kDarkIcon), "Reactivate your account");
    m_Tab->setGeometry(0, 0, 610, 35);
    m_Tab->setDrawBase(false);
    // Connected after the tabs are added: adding the first one already emits currentChanged, and
    // TabClick would then use m_NB before it is created.
    connect(m_Tab, &QTabBar::currentChanged, this, &TFLogon::TabClick);

    m_NB = new QStackedWidget(this);
    m_NB->setObjectName("NB");
    m_NB->setGeometry(0, 35, 610, 109);
    auto* page1 = new QWidget;
    page1->setObjectName("Page1");
    auto* page2 = new QWidget;
    page2->setObjectName("Page2");
    // The pages go in the same order as the tabs, because TabClick uses the tab index as the page
    // index. The stack also becomes their parent and deletes them.
    m_NB->addWidget(page1);
    m_NB->addWidget(page2);

    WhiteLabel("EMail address", page1, 12, 10, 120);
    m_EEmail1 = Edit(page1, "EEmail1", "login/register", false, 140, 8);
    WhiteLabel("Your password", page1, 12, 40, 120);
    m_EPsw1 = Edit(page1, "EPsw1", "Password", true, 140, 38);
    m_BBLogon = new QPushButton("Logon", page1);
    m_BBLogon->setObjectName("BBLogon");
    m_BBLogon->setGeometry(360, 8, 110, 26);
    // Pressing Enter in an edit of this page acts as a click on Logon.
    m_BBLogon->setDefault(true);
    m_BBPasswordForgotten = new QPushButton("Password forgotten", page1);
    m_BBPasswordForgotten->setObjectName("BBPasswordForgotten");
    m_BBPasswordForgotten->setGeometry(360, 38, 150, 26);
    m_lblErr = new QLabel("-", page1);
    m_lblErr->setObjectName("lblErr");
    m_lblErr->setStyleSheet("color: yellow;");
    m_lblErr->setGeometry(12, 72, 580, 20);
    for (auto* button : {m_BBLogon, m_BBPasswordForgotten})
        MakeGradientButton(button);
    connect(m_BBLogon, &QPushButton::clicked, this, &TFLogon::BBLogonClick);
    connect(m_BBPasswordForgotten, &QPushButton::clicked, this, &TFLogon::BBForgottenPswClick);

    WhiteLabel("Activation code", page2, 12, 8, 120);
    m_EActCode = Edit(page2, "EActCode", "Forgotten password activation code (from email)", false, 140, 6);
    m_EActCode->setFixedWidth(330);
    WhiteLabel("New password", page2, 12, 36, 120);
    m_EPsw2 = Edit(page2, "EPsw2", "Password", true, 140, 34);
    WhiteLabel("Repeat password", page2, 12, 64, 120);
    m_EPsw3 = Edit(page2, "EPsw3", "Password", true, 140, 62);
    m_BBActivate = new QPushButton("Activate", page2);
    m_BBActivate->setObjectName("BBActivate");
    m_BBActivate->setGeometry(360, 60, 110, 26);
    MakeGradientButton(m_BBActivate);
    connect(m_BBActivate, &QPushButton::clicked, this, &TFLogon::BBActivateClick);
}

void TFLogon::FormCreate()
{
    // Tab 0 is current already after BuildLayout, so this emits no signal and the page is selected
    // separately.
    m_Tab->setCurrentIndex(0);
    m_NB->setCurrentIndex(0);
    // Typing starts with the e-mail address, not on the tab bar.
    m_EEmail1->setFocus();
}

void TFLogon::TabClick(int index)
{
    // QTabBar reports -1 when no tab is current; such an index leaves the page as it is.
    if (index >= 0 && index < m_NB->count())
        m_NB->setCurrentIndex(index);
}

// Returns only when the pause is over, so the calling handler stays on the stack meanwhile. Zero
// or less means no pause.
void TFLogon::PauseFor(int seconds)
{
    if (seconds <= 0)
        return;
    // When set, this function replaces the whole wait, and the dialog is not disabled.
    if (m_pause) {
        m_pause(seconds);
        return;
    }
    // The window keeps repainting but takes no input until the pause is over.
    setEnabled(false);
    // A nested loop keeps paint and timer events running, which a plain sleep would stop. The
    // timer ends it: 3 seconds become 3000 ms.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    setEnabled(true);
}

void TFLogon::BBLogonClick()
{
    RunGuarded(this, [this] {
        // Cleared first, so an earlier error does not stay when this try ends without a new one.
        m_lblErr->setText(QString());
        // The callback lets AccountActions save the settings without knowing the session.
        AccountActions actions(m_session.Settings(), m_session.Logon(), m_dm, m_prompter,
                               [this] { m_session.WriteSettings(); });
        const auto outcome = actions.Logon(m_EEmail1->text().toStdString(), m_EPsw1->text().toStdString());
        // Nothing was tried, so there is no error text and no pause; the dialog stays open.
        if (!outcome.Attempted)
            return;
        if (outcome.LoggedOn) {
            accept();
            return;
        }
        // Set before the pause, whose event loop paints it, so the user can read the reason while
        // waiting.
        m_lblErr->setText(QString::fromStdString(outcome.ErrorLabel));
        PauseFor(outcome.PauseSeconds);
    });
}

void TFLogon::BBForgottenPswClick()
{
    RunGuarded(this, [this] {
        AccountActions actions(m_session.Settings(), m_session.Logon(), m_dm, m_prompter,
                               [this] { m_session.WriteSettings(); });
        const auto outcome = actions.RecoverPassword(m_EEmail1->text().toStdString());
        // The text is optional here: without one the label keeps what it showed before.
        if (outcome.ErrorLabel)
            m_lblErr->setText(QString::fromStdString(*outcome.ErrorLabel));
    });
}

void TFLogon::BBActivateClick()
{
    RunGuarded(this, [this] {
        AccountActions actions(m_session.Settings(), m_session.Logon(), m_dm, m_prompter,
                               [this] { m_session.WriteSettings(); });
        // The address comes from the logon page, as the reactivation page has no field for it; the
        // user must have filled it in there.
        const auto outcome =
            actions.Activate(m_EEmail1->text().toStdString(), m_EActCode->text().toStdString(),
                             m_EPsw2->text().toStdString(), m_EPsw3->text().toStdString());
        if (outcome.ErrorLabel)
            m_lblErr->setText(QString::fromStdString(*outcome.ErrorLabel));
        // The dialog result is Rejected here; only BBLogonClick calls accept().
        if (outcome.ClosesWindow())
            reject();
    });
}

} // namespace zorvane::ui
