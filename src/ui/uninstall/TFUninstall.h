#pragma once

#include "ui/widgets/MessageBoxPrompter.h"
#include "uninstall/UninstallWorkflow.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvane {
class InstallerSession;
class Prompter;
class TDM;
} // namespace zorvane

namespace zorvane::ui {

// Removes Zorvane from the workstation after an explicit confirmation and, when the account
// data is to go too, a check of the account. Closes once the files are deleted and the system's
// uninstaller has been handed the rest.
class TFUninstall : public QDialog
{
    Q_OBJECT
public:
    UninstallWorkflow& Workflow() { return m_workflow; }
    static constexpr const char* kExplanation =
        "If you want to stop using Zorvane then you can check the checkbox below, and we will forget all "
        "about you! To be able to perform this action we need you to logon as a verification that you "
        "really want this. This action cannot be undone.";

    TFUninstall(InstallerSession& session, TDM& dm, Prompter& prompter, QWidget* parent = nullptr);

    // Set after an uninstall: the application must end once this window has closed.
    bool EndRequested() const { return m_workflow.EndRequested(); }

    // Escape and the close button do nothing while the uninstall runs.
    void reject() override;

public slots:
    void BBUninstallClick();
    void BBCancelClick();

private:
    void BuildLayout();
    void EUserIdChange(const QString& text);

    WindowPrompter m_prompter; // before the workflow that asks through it
    UninstallWorkflow m_workflow;
    bool m_busy = false;

    QCheckBox* m_CBUninstall = nullptr;
    QLabel* m_Label1 = nullptr;
    QCheckBox* m_CBRemove = nullptr;
    QLineEdit* m_EUserId = nullptr;
    QLineEdit* m_EPassword = nullptr;
    QPushButton* m_BBUninstall = nullptr;
    QPushButton* m_BBCancel = nullptr;
};

} // namespace zorvane::ui
