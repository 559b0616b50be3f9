/*
 * Asks for confirmation and, where needed, the account, then lets UninstallWorkflow do the
 * removal. BBUninstallClick hands the two ticks and the two texts to the workflow and closes the
 * dialog only when the outcome is Uninstalled. While the workflow waits, the constructor's wait
 * function keeps events flowing, and m_busy makes reject() refuse to close the window. Afterwards
 * the opener learns from EndRequested() whether the application has to end.
 */
#include "ui/uninstall/TFUninstall.h"

#include "ui/widgets/GuardedHandler.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/Styles.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace zorvane::ui {

TFUninstall::TFUninstall(InstallerSession& session, TDM& dm, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter, this), m_workflow(session, dm, m_prompter)
{
    setObjectName("FUninstall");
    setWindowTitle("Uninstall");
    BuildLayout();
    FitOnScreen(this);
    // While a file in use is waited for, the window still repaints (its input is kept out).
    m_workflow.SetWait([](std::chrono::milliseconds pause) {
        // Polls in short rounds: handle events for up to 20 ms, then sleep 20 ms so the loop does
        // not occupy a processor core. With no events pending, a pause of 100 ms takes about five
        // rounds. The time is checked between rounds, so the wait can run over by a round. A pause
        // of zero returns at once without handling events.
        QDeadlineTimer until(pause);
        while (!until.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
    });
}

void TFUninstall::BuildLayout()
{
    // A dialog with a parent is centred on it when shown.
    setFixedSize(509, 229);
    // The selector depends on the object name given in the constructor. If the two differ, the
    // dark background is lost while the labels stay white.
    setStyleSheet("QDialog#FUninstall { background: #4A4A4A; }"
                  "QCheckBox, QLabel { color: white; }");

    auto* frame = new QFrame(this);
    frame->setObjectName("Panel1");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(8, 8, 493, 76);
    m_Label1 = new QLabel(kExplanation, frame);
    m_Label1->setObjectName("Label1");
    m_Label1->setWordWrap(true);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 6, 8, 6);
    frameLayout->addWidget(m_Label1);

    m_CBUninstall = new QCheckBox("Uninstall Zorvane from this workstation", this);
    m_CBUninstall->setObjectName("CBUninstall");
    m_CBUninstall->setGeometry(16, 94, 480, 22);

    m_CBRemove = new QCheckBox("Remove all my data in accordance to the GDPR guidelines.", this);
    m_CBRemove->setObjectName("CBRemove");
    m_CBRemove->setGeometry(16, 120, 480, 22);

    m_EUserId = new QLineEdit(this);
    m_EUserId->setObjectName("EUserId");
    m_EUserId->setPlaceholderText("Your username (email)");
    m_EUserId->setGeometry(16, 152, 232, 24);
    connect(m_EUserId, &QLineEdit::textChanged, this, &TFUninstall::EUserIdChange);

    m_EPassword = new QLineEdit(this);
    m_EPassword->setObjectName("EPassword");
    m_EPassword->setPlaceholderText("Your password");
    m_EPassword->setEchoMode(QLineEdit::Password);
    m_EPassword->setGeometry(260, 152, 232, 24);

    m_BBUninstall = new QPushButton("Uninstall", this);
    m_BBUninstall->setObjectName("BBUninstall");
    m_BBUninstall->setGeometry(382, 190, 110, 28);
    MakeGradientButton(m_BBUninstall);
    connect(m_BBUninstall, &QPushButton::clicked, this, &TFUninstall::BBUninstallClick);

    // Lies beyond the window's edge: only Escape reaches it.
    m_BBCancel = new QPushButton("KEEP", this);
    m_BBCancel->setObjectName("BBCancel");
    m_BBCancel->setGeometry(530, 190, 80, 28);
    connect(m_BBCancel, &QPushButton::clicked, this, &TFUninstall::BBCancelClick);
}

// Keeps the user name in lower case as it is typed. setText emits textChanged and so enters this
// method again, but the text is then already lower case and the first test ends it.
void TFUninstall::EUserIdChange(const QString& text)
{
    const QString lower = text.toLower();
    if (lower == text)
        return;
    // setText moves the cursor to the end. Typing X between a and b gives "aXb" with the cursor at
    // 2; it becomes "axb" and the cursor returns to 2 instead of jumping to 3.
    const int cursor = m_EUserId->cursorPosition();
    m_EUserId->setText(lower);
    m_EUserId->setCursorPosition(cursor);
}

void TFUninstall::BBUninstallClick()
{
    RunBusy(this, m_busy, {m_BBUninstall, m_BBCancel, m_CBUninstall, m_CBRemove}, [this] {
        m_workflow.SetOwnerWindow(static_cast<std::uintptr_t>(winId()));
        // The ticks and texts are read before the workflow starts, so typing during one of its
        // waits does not change what it works with.
        const auto outcome =
            m_workflow.BBUninstallClick(m_CBUninstall->isChecked(), m_CBRemove->isChecked(),
                                        m_EUserId->text().toStdString(), m_EPassword->text().toStdString());
        // Any other outcome leaves the dialog open with its entries, ready for another try.
        // accept() is not held back by m_busy, unlike reject().
        if (outcome == UninstallOutcome::Uninstalled)
            accept();
    });
}

void TFUninstall::BBCancelClick()
{
    // Goes through the override below, so it is refused during an uninstall just as Escape is.
    reject();
}

void TFUninstall::reject()
{
    if (!m_busy)
        QDialog::reject();
}

} // namespace zorvane::ui
