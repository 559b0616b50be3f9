#pragma once

#include "launch/LaunchView.h"
#include "session/InstallerSession.h"
#include "session/LightColour.h"
#include "session/LogSink.h"
#include "session/ProcessControl.h"
#include "session/Prompter.h"
#include "startup/ProgramWiring.h"
#include "startup/StartupView.h"

#include <QEvent>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace zorvane {
class TDM;
}

namespace zorvane::ui {

class IndicatorLight;
class MessageBoxPrompter;
class TFModules;
class TFVersions;

// The installer's one permanent window: lights, status bar, the action buttons and the Log page.
class Tfpinstmain : public QWidget, public LogSink, public LaunchView, public StartupView
{
    Q_OBJECT
public:
    // The start-up check message; posted, never sent, so it runs after the current handler.
    static const QEvent::Type StartupCheckEvent;

    // The window shows what `wiring` makes: its creation has the session made (the Log page takes
    // its lines), then the service client. Without a prompter the window asks with message boxes.
    explicit Tfpinstmain(ProgramWiring& wiring, Prompter* prompter = nullptr, QWidget* parent = nullptr);
    ~Tfpinstmain() override;

    InstallerSession& Session() { return m_wiring.Session(); }
    Prompter& Questions() { return *m_prompter; }
    // True once the launch or another workflow asked the installer to end. Final: no queued check
    // and no handler runs after it.
    bool EndRequested() const override { return m_endRequested; }

    void QueueStartupCheck() override;
    int StartupCheckRuns() const { return m_startupCheckRuns; }
    TDM& DataModule() { return m_wiring.Dm(); }
    // The module window of the program's start: created hidden, its creation loads the
    // module catalogue before the main window shows.
    void CreateStartupModuleWindow();

    // LogSink: the Log page memo M.
    void AppendLogLine(const std::string& line) override;

    // LaunchView
    void HideMainWindow() override;
    void ShowMainWindow() override;
    void EndInstaller() override;

    void ReadSettings();
    void WriteSettings();

    // StartupView
    void Repaint() override;
    void SetLight(Light light, LightColour colour) override;
    LightColour GetLight(Light light) const override;
    void SetDisableVersionCheck(bool checked) override;
    bool DisableVersionCheck() const override;
    void SetAccountPanel(const std::string& text) override;
    void SetMessage(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void MarkInstall() override;
    void MarkIncremental() override;
    void EnableActions(bool ideInstalled) override;
    void ShowLogon() override;
    bool ShowQuestionFailure(const std::string& message) override;
    void OpenReleaseWindow() override;
    void OpenModuleWindow() override;
    void RunLaunch() override;
    void Terminate() override;

    void SetStatusPanel(int index, const QString& text);
    QString StatusPanel(int index) const;

public slots:
    void TBTabChanged(int index);
    void Image1Click();
    void bbUpgradeClick();
    void BBIncrementalClick();
    void BBUninstallClick();
    void BBRunClick();
    void BBConfigClick();
    void BBRefreshClick();
    void BBMirrorClick();
    void CBDisableVersionClick();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    void FormCreate();
    void FormShow();
    // The start-up check sequence runs here.
    void StartupCheck();

private:
    void BuildLayout();
    void BuildTabs();
    void BuildLogPage();
    void BuildPicture();
    void BuildButtonColumn();
    void BuildColumnLights(QWidget* column);
    void BuildBottomPanel();
    void BuildStatusLabels(QWidget* bottom);
    void BuildBottomButtons(QWidget* bottom);
    void BuildStatusBar(QWidget* bottom);
    void ConnectButtons();
    void CentreOnScreen();
    IndicatorLight* LightOf(Light light) const;
    void ShowLightState(Light light);
    // The window title: the service base address in use, once the data module exists.
    void ShowServiceBase();
    // The release window with the module updates and the Run button wired to this window.
    std::unique_ptr<TFVersions> MakeReleaseWindow();
    // Runs a handler of this window unless another window's work runs (its clicks are blocked, but
    // a handler must not run inside it either) or the installer is ending.
    void RunHandler(const std::function<void()>& handler);

    ProgramWiring& m_wiring;
    std::unique_ptr<MessageBoxPrompter> m_ownPrompter;
    Prompter* m_prompter = nullptr;
    std::unique_ptr<TFModules> m_startupModules;
    bool m_endRequested = false;
    bool m_inCheck = false;
    bool m_centred = false;
    int m_startupCheckRuns = 0;

    QTabBar* m_TB = nullptr;
    QStackedWidget* m_NB = nullptr;
    QWidget* m_Page1 = nullptr;
    QWidget* m_Page2 = nullptr;
    QPlainTextEdit* m_M = nullptr;

    QPushButton* m_BBSave1 = nullptr;
    QPushButton* m_BBConfig = nullptr;
    QPushButton* m_BBInstall = nullptr;
    QPushButton* m_BBIncremental = nullptr;
    QCheckBox* m_CBDisableVersion = nullptr;
    QPushButton* m_BBRun = nullptr;
    QFrame* m_SInstall = nullptr;
    QFrame* m_SIncremental = nullptr;
    IndicatorLight* m_uELEDAccount = nullptr;
    IndicatorLight* m_uELed = nullptr;
    IndicatorLight* m_uELEDConnect = nullptr;
    IndicatorLight* m_uELEDApi = nullptr;
    QLabel* m_lblMsg = nullptr;
    QLabel* m_lblHost = nullptr;
    QPushButton* m_BBUninstall = nullptr;
    QPushButton* m_BBRefresh = nullptr;
    QPushButton* m_BBMirror = nullptr;
    QWidget* m_SB = nullptr;
    std::array<QLabel*, 3> m_SBPanels{};
};

} // namespace zorvane::ui
