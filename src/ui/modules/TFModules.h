#pragma once

#include "modules/ModuleCatalogue.h"
#include "modules/ModuleInstaller.h"
#include "modules/ModuleView.h"
#include "package/PackagePipeline.h"
#include "ui/widgets/DownloadWidgets.h"
#include "ui/widgets/MessageBoxPrompter.h"

#include <QDialog>

#include <functional>

class QCalendarWidget;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace zorvane {
class InstallerSession;
class ProcessControl;
class Prompter;
class TDM;
} // namespace zorvane

namespace zorvane::ui {

// "Incremental updates": the modules offered to the account against those installed here, with
// proposal marks the user may change, and the installation of the marked ones. Creating the
// window loads the catalogue, whether or not it is ever shown.
class TFModules : public QDialog, public ModuleView
{
    Q_OBJECT
public:
    TFModules(InstallerSession& session, TDM& dm, Prompter& prompter, ProcessControl& processes,
              QWidget* parent = nullptr);
    ~TFModules() override;

    // Whether the last load offered a module that has no version file here.
    bool NewModulesFound() const { return m_catalogue.NewModulesFound(); }
    // True once an install found the IDE running and asked the application to end.
    bool EndRequested() const { return m_endRequested; }
    // True while a load or an install runs in this window.
    bool Busy() const { return m_busy; }

    // Escape and the close button do nothing while the window works.
    void reject() override;

    // Tests replace the look at the process list and the pauses between steps.
    void SetIdeCheck(ModuleInstaller::IdeCheck check);
    void SetWait(ModuleInstaller::Wait wait) { m_installer.SetWait(std::move(wait)); }

    // ModuleView
    void ShowRows(const std::vector<ModuleEntry>& rows) override;
    void ShowStatus(const std::string& text) override;
    void ShowDate(const std::string& date) override;
    void TickPreRelease() override;
    void ShowFirstPage() override;
    void EndApplication() override;

public slots:
    void LoadModuleList();
    void LoadModuleListByDate();
    void bbCalDayChanged();
    void bbRefreshClick();
    void ToolButton1Click();
    void ToolButton2Click();
    void cbShowPreReleasesClick();
    void bbUpgradeClick();
    void bbInstall1Click();

protected:
    void FormCreate();
    // Runs a handler with the window's actions disabled, so none runs twice at once.
    void RunBusy(const std::function<void()>& handler);
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void BuildGrid();
    // The Part's widths, widened to the titles, then fitted to the grid's width.
    void SizeColumns();
    void BuildDownloadArea();
    void BuildActionColumn();
    void BuildTestPage();
    void SGVersionsItemChanged(QTableWidgetItem* item);

    InstallerSession& m_session;
    WindowPrompter m_prompter;  // before everything that asks through it
    DownloadWidgets m_download; // before the catalogue and the installer that show their work in it
    PackagePipeline m_pipeline;
    ModuleCatalogue m_catalogue;
    ModuleInstaller m_installer;
    bool m_busy = false;
    bool m_endRequested = false;
    bool m_filling = false;

    QTabWidget* m_PC = nullptr;
    QWidget* m_TSIDE = nullptr;
    QWidget* m_TSTest = nullptr;
    QToolButton* m_ToolButton1 = nullptr;
    QToolButton* m_ToolButton2 = nullptr;
    QLabel* m_lblDate = nullptr;
    QTableWidget* m_SGVersions = nullptr;
    QLabel* m_lblMsg = nullptr;
    QLabel* m_lblTotal = nullptr;
    QProgressBar* m_PBDownload = nullptr;
    QProgressBar* m_ProgBar = nullptr;
    QCalendarWidget* m_bbCal = nullptr;
    QPushButton* m_bbRefresh = nullptr;
    QPushButton* m_bbUpgrade = nullptr;
    QPlainTextEdit* m_M = nullptr;
    QCheckBox* m_cbShowPreReleases = nullptr;
    QPushButton* m_bbInstall1 = nullptr;
    QLabel* m_SB = nullptr;
};

} // namespace zorvane::ui
