#pragma once

#include "install/ReleaseSelection.h"
#include "install/ReleaseView.h"
#include "package/Downloader.h"
#include "package/PackagePipeline.h"
#include "session/ProcessControl.h"
#include "ui/widgets/DownloadWidgets.h"
#include "ui/widgets/MessageBoxPrompter.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace zorvane {
class InstallerSession;
class Prompter;
class TDM;
} // namespace zorvane

namespace zorvane::ui {

class IndicatorLight;

// The release window: the catalogue grid, the chosen release's components with their installed
// versions, leftovers of broken downloads, and the install button. The choice itself is a
// ReleaseSelection; the fields show it.
class TFVersions : public QDialog, public ReleaseView
{
    Q_OBJECT
public:
    // Creating the window loads the release catalogue.
    TFVersions(InstallerSession& session, TDM& dm, Prompter& prompter, ProcessControl& processes,
               QWidget* parent = nullptr);
    ~TFVersions() override;

    // ReleaseView
    void SetComponentLight(ComponentId component, LightColour colour) override;
    bool IsShown() const override;
    void SetAvailableVersion(ComponentId component, const std::string& version) override;
    void SetReleaseType(const std::string& type) override;
    void ShowComponentsDone() override;
    void ShowSigner(const std::string& text) override;

    // What the window does once an installation has completed (the main window enables Run).
    void SetOnCompleted(std::function<void()> onCompleted) { m_onCompleted = std::move(onCompleted); }
    // Runs the module updates after a completed installation.
    void SetModuleInstaller(std::function<void()> runModules) { m_runModules = std::move(runModules); }
    // Set when an installation was refused because the IDE runs: the application must end.
    bool EndRequested() const { return m_endRequested; }

    QString ChosenReleaseId() const;
    LightColour ComponentLight(ComponentId component) const;
    // True while an install or another long step runs in this window.
    bool Busy() const { return m_busy; }

    // Escape and the close button do nothing while the window works.
    void reject() override;

public slots:
    void LoadReleaseCatalogue();
    void SGVersionsClick();
    void SBBinBinClick();
    void SBBinCompClick();
    void SBBinLibClick();
    void SBBinXamppClick();
    void cbShowPreReleasesClick();
    void bbInstall1Click();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void FormCreate();
    void FormShow();
    void CheckDownloadArtefacts();
    // Runs a handler with the window's action buttons disabled, so none runs twice at once.
    void RunBusy(const std::function<void()>& handler);

    struct ComponentLine
    {
        QCheckBox* Check = nullptr;
        QLineEdit* Available = nullptr;
        QLineEdit* Installed = nullptr;
        IndicatorLight* Light = nullptr;
        QToolButton* Delete = nullptr;
    };

    void BuildLayout();
    void BuildReleasePage();
    void BuildComponentLines(int top);
    void BuildTestPage();
    // The chosen release into the fields.
    void ShowSelection();
    void FinishComponent(ComponentId component);

    InstallerSession& m_session;
    TDM& m_dm;
    WindowPrompter m_prompter; // before everything that asks through it
    ProcessControl& m_processes;
    DownloadWidgets m_download; // before the downloader that shows its work in it
    PackagePipeline m_pipeline;
    ReleaseSelection m_selection;
    std::function<void()> m_onCompleted;
    std::function<void()> m_runModules;
    bool m_endRequested = false;
    bool m_busy = false;

    QTabWidget* m_PC = nullptr;
    QWidget* m_TSIDE = nullptr;
    QWidget* m_TSVersions = nullptr;
    QTableWidget* m_SGVersions = nullptr;
    QLineEdit* m_EInstDir = nullptr;
    QLabel* m_lblMsg = nullptr;
    QLabel* m_lblTotal = nullptr;
    QProgressBar* m_PBDownload = nullptr;
    QProgressBar* m_ProgBar = nullptr;
    QLineEdit* m_EType = nullptr;
    QLineEdit* m_EInstVersionId = nullptr;
    QLineEdit* m_EInstVersionDate = nullptr;
    QLineEdit* m_EInstD = nullptr;
    QLineEdit* m_ESigner = nullptr;         // which key signed the release being installed
    std::array<ComponentLine, 4> m_lines{}; // by ComponentId
    QCheckBox* m_CBPatch = nullptr;
    QLineEdit* m_EInstPatch = nullptr;
    QLineEdit* m_EInstPatchI = nullptr;
    IndicatorLight* m_uELEDPatch = nullptr;
    QToolButton* m_SBBinPatch = nullptr;
    QPushButton* m_bbUpgrade = nullptr;
    QCheckBox* m_cbShowPreReleases = nullptr;
    QPushButton* m_bbInstall1 = nullptr;
    QPlainTextEdit* m_M = nullptr;
    QLabel* m_SB = nullptr;
};

} // namespace zorvane::ui
