#pragma once

#include "ui/widgets/MessageBoxPrompter.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace zorvane {
class InstallerSession;
class Prompter;
class TDM;
} // namespace zorvane

namespace zorvane::ui {

// Log on, ask for a recovery e-mail, or set a new password with the code from that e-mail.
// The outcome reaches the caller through the session's LogonState and the settings file.
class TFLogon : public QDialog
{
    Q_OBJECT
public:
    TFLogon(InstallerSession& session, TDM& dm, Prompter& prompter, QWidget* parent = nullptr);

    // How a back-off pause is spent. The default keeps the window repainting but deaf to input.
    void SetPause(std::function<void(int seconds)> pause) { m_pause = std::move(pause); }

public slots:
    void TabClick(int index);
    void BBLogonClick();
    void BBForgottenPswClick();
    void BBActivateClick();

protected:
    void FormCreate();

private:
    void BuildLayout();
    void PauseFor(int seconds);

    InstallerSession& m_session;
    TDM& m_dm;
    WindowPrompter m_prompter;
    std::function<void(int)> m_pause;

    QTabBar* m_Tab = nullptr;
    QStackedWidget* m_NB = nullptr;
    QLineEdit* m_EEmail1 = nullptr;
    QLineEdit* m_EPsw1 = nullptr;
    QPushButton* m_BBLogon = nullptr;
    QPushButton* m_BBPasswordForgotten = nullptr;
    QLabel* m_lblErr = nullptr;
    QLineEdit* m_EActCode = nullptr;
    QLineEdit* m_EPsw2 = nullptr;
    QLineEdit* m_EPsw3 = nullptr;
    QPushButton* m_BBActivate = nullptr;
};

} // namespace zorvane::ui
