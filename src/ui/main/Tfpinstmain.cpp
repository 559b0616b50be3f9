/*
 * Builds the installer's main window and turns its clicks and a posted check message into work on
 * the session, the data module and modal child windows. The constructor lays out the widgets
 * first, then has the wiring make the session, whose log lines go to the Log page, and last the
 * service client. Clicks pass through RunHandler, which drops them while other work runs. Account
 * changes, refreshing and switching the host end by posting StartupCheckEvent; event() then runs
 * the check, which drives lights, panels and buttons through the view methods. EndInstaller sets
 * m_endRequested, which stops later handlers and checks for good.
 */
#include "ui/main/Tfpinstmain.h"

#include "client/AccountActions.h"
#include "client/TDM.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "launch/Launcher.h"
#include "startup/StartupCheck.h"
#include "ui/logon/TFLogon.h"
#include "ui/modules/TFModules.h"
#include "ui/uninstall/TFUninstall.h"
#include "ui/versions/TFVersions.h"
#include "ui/widgets/BusyWork.h"
#include "ui/widgets/DecorativePicture.h"
#include "ui/widgets/GuardedHandler.h"
#include "ui/widgets/IndicatorLight.h"
#include "ui/widgets/MessageBoxPrompter.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/Styles.h"
#include "ui/widgets/ToolTips.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

namespace zorvane::ui {

// Qt hands out the number at run time during static initialisation, so it cannot be a case label;
// event() compares it with an if.
const QEvent::Type Tfpinstmain::StartupCheckEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

constexpr int kClientWidth = 697;
// The heights add up: 25 for the tabs, 361 for the upper part and 70 for the bottom panel make
// 456. A change to one needs a matching change in another, or the page leaves a gap or is cut.
constexpr int kClientHeight = 456;
constexpr int kTabHeight = 25;
constexpr int kUpperHeight = 361;
// Picture and button column share the width: 476 + 221 = 697, which is kClientWidth.
constexpr int kPictureWidth = 476;
constexpr int kColumnWidth = 221;
constexpr int kBottomHeight = 70;
constexpr std::array<int, 3> kPanelWidths{200, 250, 300};

// Gives #rrggbb without the alpha channel, the form the style sheets below put in place of their
// %1 and %2.
QString Hex(const QColor& colour)
{
    return colour.name(QColor::HexRgb);
}

// The column becomes the button's parent, so it deletes the button and the geometry counts from
// the column's top left corner, not the window's.
QPushButton* ColumnButton(QWidget* column, const char* name, const QString& caption, const QRect& geometry,
                          IconKind icon)
{
    auto* button = new QPushButton(caption, column);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setIcon(MakeIcon(icon));
    button->setIconSize(QSize(24, 24));
    MakeGradientButton(button);
    return button;
}

// The green mark beside a proposed action.
QFrame* MarkerBar(QWidget* column, const char* name, int top)
{
    // The bar starts in the window's own background colour and so cannot be seen until MarkInstall
    // or MarkIncremental paints it green.
    auto* bar = new QFrame(column);
    bar->setObjectName(name);
    bar->setGeometry(8, top, 9, 40);
    bar->setStyleSheet(QString("background: %1; border: none;").arg(Hex(kWindowBackground)));
    return bar;
}

// These buttons carry an icon and no caption, so the hint is the one place where their purpose is
// put into words.
QPushButton* SmallButton(QWidget* bottom, const char* name, int left, IconKind icon, const QString& hint)
{
    auto* button = new QPushButton(bottom);
    button->setObjectName(name);
    button->setGeometry(left, 2, 43, 43);
    button->setIcon(MakeIcon(icon, 28));
    button->setIconSize(QSize(28, 28));
    SetWrappedToolTip(button, hint);
    MakeGradientButton(button);
    return button;
}

} // namespace

// The order of steps matters. The layout comes first because the session logs into m_M; FormCreate
// makes the session, which the callback and the service client after it need. The window keeps a
// reference to the wiring, which must outlive it.
Tfpinstmain::Tfpinstmain(ProgramWiring& wiring, Prompter* prompter, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_wiring(wiring)
{
    // A prompter passed in stays the caller's and must outlive the window; without one, the window
    // owns a message box prompter with itself as parent. Either way m_prompter is never null
    // afterwards.
    if (prompter == nullptr) {
        m_ownPrompter = std::make_unique<MessageBoxPrompter>(this);
        prompter = m_ownPrompter.get();
    }
    m_prompter = prompter;
    setObjectName("fpinstmain");
    BuildLayout();
    FitOnScreen(this);
    RunGuarded(this, [this] { FormCreate(); });
    // Set once the session exists, so the settings read during its creation does not reach this
    // callback. The explicit ShowServiceBase call further down makes up for that.
    Session().SetOnSettingsRead([this] { ShowServiceBase(); });
    // The data module comes right after the main window's creation. Repaints and window moves go
    // on while the network keeps the installer waiting; clicks wait until the exchange is over,
    // so no handler runs inside another.
    m_wiring.CreateServiceClient(*m_prompter,
                                 [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    // The creation's settings read came before the data module and its hosts.
    ShowServiceBase();
    m_lblHost->setText(QString::fromStdString(DataModule().Hosts().Label()));
}

Tfpinstmain::~Tfpinstmain()
{
    // The module window holds references to the session and the data module and has this window as
    // parent. Deleting it here takes it off the child list, so QWidget's destructor does not
    // delete it a second time.
    m_startupModules.reset();
    // The callback captures this window, while the session belongs to the wiring and can live on;
    // left in place, the next settings read would call into a destroyed object.
    Session().SetOnSettingsRead({});
}

// Needs the service client, so it cannot run before the constructor is done. The window is
// constructed but not shown; a second call builds the new one before the old one is deleted.
void Tfpinstmain::CreateStartupModuleWindow()
{
    RunGuarded(this, [this] {
        m_startupModules =
            std::make_unique<TFModules>(Session(), DataModule(), *m_prompter, m_wiring.Processes(), this);
    });
}

std::unique_ptr<TFVersions> Tfpinstmain::MakeReleaseWindow()
{
    auto versions =
        std::make_unique<TFVersions>(Session(), DataModule(), *m_prompter, m_wiring.Processes(), this);
    // A fresh module window, shown, brings every proposed module up to date. It belongs to the
    // release window, whose work opened it: above it, and taking input while it is modal.
    versions->SetModuleInstaller([this, owner = versions.get()] {
        // Shown with show() rather than exec(): the direct bbUpgradeClick call does the work, and
        // the window disappears at the end of this scope. An end asked for in it is passed on to
        // the main window, since the module window is gone by then.
        TFModules modules(Session(), DataModule(), *m_prompter, m_wiring.Processes(), owner);
        modules.show();
        modules.bbUpgradeClick();
        if (modules.EndRequested())
            EndInstaller();
    });
    // Runs while the release window is still open, so a completed installation can be started
    // without waiting for the next check.
    versions->SetOnCompleted([this] { m_BBRun->setEnabled(true); });
    return versions;
}

// BuildTabs must come first because it makes the pages that hold everything else. The lights lie
// in two panels, so their tooltips wait for both, and ConnectButtons comes last because it needs
// each button to exist.
void Tfpinstmain::BuildLayout()
{
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowBackground);
    palette.setColor(QPalette::WindowText, kCream);
    setPalette(palette);

    BuildTabs();
    BuildLogPage();
    // The Install page: picture and button column above, lights, messages and status bar below.
    BuildPicture();
    BuildButtonColumn();
    BuildBottomPanel();
    for (auto light : {Light::Connect, Light::Api, Light::Account})
        ShowLightState(light);
    ConnectButtons();
}

void Tfpinstmain::BuildTabs()
{
    m_TB = new QTabBar(this);
    m_TB->setObjectName("TB");
    m_TB->setShape(QTabBar::RoundedSouth);
    m_TB->setDrawBase(false);
    m_TB->setExpanding(false);
    m_TB->setTabsClosable(false);
    m_TB->setUsesScrollButtons(false);
    m_TB->addTab("Install");
    m_TB->addTab("Log");
    m_TB->setGeometry(0, 0, kClientWidth, kTabHeight);
    m_TB->setStyleSheet(
        QString("QTabBar::tab { background: #303030; color: %1; padding: 3px 14px; border: 1px solid "
                "#181818; border-top: none; }"
                "QTabBar::tab:selected { background: #4A4A4A; }")
            .arg(Hex(kCream)));
    // After the tabs are added: the pages do not exist yet.
    connect(m_TB, &QTabBar::currentChanged, this, &Tfpinstmain::TBTabChanged);

    m_NB = new QStackedWidget(this);
    m_NB->setObjectName("NB");
    m_NB->setGeometry(0, kTabHeight, kClientWidth, kClientHeight - kTabHeight);

    // Created without a parent; addWidget hands both pages to the stack, which then deletes them.
    m_Page1 = new QWidget;
    m_Page1->setObjectName("Page1");
    m_Page2 = new QWidget;
    m_Page2->setObjectName("Page2");
    // The order must match the tabs, because TBTabChanged uses the tab's index as the page's
    // index: 0 is Install with Page1, 1 is Log with Page2.
    m_NB->addWidget(m_Page1);
    m_NB->addWidget(m_Page2);
}

void Tfpinstmain::BuildLogPage()
{
    m_M = new QPlainTextEdit(m_Page2);
    m_M->setObjectName("M");
    m_M->setReadOnly(true);
    m_M->setGeometry(0, 0, kClientWidth, kClientHeight - kTabHeight);
    m_M->setStyleSheet("QPlainTextEdit { background: #101010; color: #FFFBF0; font-family: monospace; }");
}

void Tfpinstmain::BuildPicture()
{
    auto* picture = new DecorativePicture(m_Page1);
    picture->setObjectName("Image1");
    picture->setGeometry(0, 0, kPictureWidth, kUpperHeight);
    // A child of the picture, so it is drawn over it and its position counts from the picture's
    // corner.
    auto* release = new QLabel(".3+", picture);
    release->setObjectName("lblRelease");
    QFont releaseFont = release->font();
    releaseFont.setPixelSize(48);
    releaseFont.setBold(true);
    releaseFont.setItalic(true);
    release->setFont(releaseFont);
    release->setStyleSheet("color: yellow; background: transparent;");
    release->setGeometry(300, 250, 160, 64);
}

void Tfpinstmain::BuildButtonColumn()
{
    auto* column = new QWidget(m_Page1);
    column->setObjectName("PanelButtons");
    column->setGeometry(kPictureWidth, 0, kColumnWidth, kUpperHeight);
    column->setAutoFillBackground(true);
    // The background rule names the panel by its id so that it does not spread to the buttons and
    // bars inside. The check box rule is meant to reach a child and therefore names a class.
    column->setStyleSheet(QString("QWidget#PanelButtons { background: %1; } QCheckBox { color: %2; }")
                              .arg(Hex(kWindowBackground), Hex(kCream)));

    // Not among the buttons disabled below: logging on or off is possible even when a check has
    // not enabled the others.
    m_BBSave1 = ColumnButton(column, "BBSave1", "Account", {23, 11, 188, 49}, IconKind::Account);
    m_BBConfig =
        ColumnButton(column, "BBConfig", "Configuration", {23, 108, 188, 49}, IconKind::Configuration);
    m_BBInstall = ColumnButton(column, "BBInstall", "Install version", {23, 163, 188, 48}, IconKind::Install);
    m_BBIncremental = ColumnButton(column, "BBIncremental", "Incremental updates", {23, 211, 188, 48},
                                   IconKind::Incremental);
    m_BBRun = ColumnButton(column, "BBRun", "Run Zorvane", {23, 299, 188, 49}, IconKind::Run);
    SetWrappedToolTip(m_BBSave1, "Log on to your Zorvane account, or log off the account in use");
    SetWrappedToolTip(m_BBConfig, "Set up the local server stack with its configuration tool");
    SetWrappedToolTip(m_BBInstall, "Choose a Zorvane release and install it");
    SetWrappedToolTip(m_BBIncremental, "Review the module updates offered for the installed release and "
                                       "install them");
    SetWrappedToolTip(m_BBRun, "Start the Zorvane IDE with its local server and close the installer");
    // The start-up check enables them.
    for (auto* button : {m_BBConfig, m_BBInstall, m_BBIncremental, m_BBRun})
        button->setEnabled(false);

    m_CBDisableVersion = new QCheckBox("Disable version check", column);
    m_CBDisableVersion->setObjectName("CBDisableVersion");
    m_CBDisableVersion->setGeometry(23, 259, 191, 19);
    SetWrappedToolTip(m_CBDisableVersion,
                      "Do not look for newer releases or module updates when the installer "
                      "starts; the IDE starts at once");

    // Placed to the left of its button: the bar covers x 8 to 16 and the button starts at 23, with
    // tops at 164 and 163.
    m_SInstall = MarkerBar(column, "SInstall", 164);
    SetWrappedToolTip(m_SInstall,
                      "Green when installing a release is proposed: a newer one is offered, or the "
                      "last installation did not finish");
    m_SIncremental = MarkerBar(column, "SIncremental", 214);
    SetWrappedToolTip(m_SIncremental, "Green when module updates are offered for the installed release");
    BuildColumnLights(column);
}

void Tfpinstmain::BuildColumnLights(QWidget* column)
{
    m_uELEDAccount = new IndicatorLight(IndicatorLight::Shape::Round, column);
    m_uELEDAccount->setObjectName("uELEDAccount");
    m_uELEDAccount->setGeometry(0, 8, 24, 24);
    m_uELed = new IndicatorLight(IndicatorLight::Shape::Square, column);
    m_uELed->setObjectName("uELed");
    m_uELed->setGeometry(0, 298, 24, 24);
    // LightOf leads to the other three lights but not to this one, so no check changes it and it
    // keeps this green.
    m_uELed->setColour(LightColour::Green);
    SetWrappedToolTip(m_uELed, "Run Zorvane starts the IDE with its local server");
}

void Tfpinstmain::BuildBottomPanel()
{
    auto* bottom = new QWidget(m_Page1);
    bottom->setObjectName("PanelBottom");
    // The position counts from the page, which starts below the tabs: 361 + 70 = 431, the page's
    // full height of 456 - 25.
    bottom->setGeometry(0, kUpperHeight, kClientWidth, kBottomHeight);
    bottom->setAutoFillBackground(true);
    bottom->setStyleSheet("QWidget#PanelBottom { background: #4A4A4A; } QLabel { color: yellow; }");

    BuildStatusLabels(bottom);
    BuildBottomButtons(bottom);
    BuildStatusBar(bottom);
}

// The connection and installer lights, the message and the host.
void Tfpinstmain::BuildStatusLabels(QWidget* bottom)
{
    auto* connectIcon = new QLabel(bottom);
    connectIcon->setObjectName("ImgConnect");
    connectIcon->setPixmap(MakeIcon(IconKind::Connection, 32).pixmap(32, 32));
    connectIcon->setGeometry(50, 8, 32, 32);

    m_uELEDConnect = new IndicatorLight(IndicatorLight::Shape::Round, bottom);
    m_uELEDConnect->setObjectName("uELEDConnect");
    m_uELEDConnect->setGeometry(24, 13, 24, 24);
    m_uELEDApi = new IndicatorLight(IndicatorLight::Shape::Round, bottom);
    m_uELEDApi->setObjectName("uELEDApi");
    m_uELEDApi->setGeometry(86, 16, 24, 24);
    auto* apiLabel = new QLabel("API", bottom);
    apiLabel->setObjectName("lblApi");
    QFont small = apiLabel->font();
    small.setPointSize(7);
    apiLabel->setFont(small);
    apiLabel->setGeometry(88, 2, 24, 14);

    m_lblMsg = new QLabel("-", bottom);
    m_lblMsg->setObjectName("lblMsg");
    QFont msgFont = m_lblMsg->font();
    msgFont.setBold(true);
    msgFont.setItalic(true);
    m_lblMsg->setFont(msgFont);
    m_lblMsg->setStyleSheet(QString("color: %1;").arg(Hex(kCream)));
    m_lblMsg->setGeometry(128, 5, 420, 18);

    m_lblHost = new QLabel("...", bottom);
    m_lblHost->setObjectName("lblHost");
    m_lblHost->setGeometry(128, 25, 420, 18);
}

void Tfpinstmain::BuildBottomButtons(QWidget* bottom)
{
    m_BBUninstall = SmallButton(bottom, "BBUninstall", 552, IconKind::Uninstall,
                                "Uninstall: delete the installed Zorvane files; your projects and data stay");
    // Stays disabled until EnableActions is told that the IDE is installed. Refresh and mirror
    // stay enabled, so a check can be repeated after one that failed.
    m_BBUninstall->setEnabled(false);
    m_BBRefresh = SmallButton(bottom, "BBRefresh", 599, IconKind::Refresh,
                              "Check the connection, the installer and the account again");
    m_BBMirror = SmallButton(bottom, "BBMirror", 646, IconKind::Mirror,
                             "Toggle mirror site: switch between the application server and its mirror, "
                             "then check again");
}

void Tfpinstmain::BuildStatusBar(QWidget* bottom)
{
    m_SB = new QWidget(bottom);
    m_SB->setObjectName("SB");
    // The bar's top is 70 - 24 = 46, just below the small buttons, which end at 2 + 43 = 45.
    m_SB->setGeometry(0, kBottomHeight - 24, kClientWidth, 24);
    m_SB->setAutoFillBackground(true);
    m_SB->setStyleSheet(QString("QWidget#SB { background: black; } QLabel { color: %1; padding-left: 4px; "
                                "border-right: 1px solid #303030; }")
                            .arg(Hex(kCream)));
    const auto& widths = kPanelWidths;
    const std::array<const char*, 3> startTexts{"Please wait", "-", "-"};
    int left = 0;
    // The left edge is the sum of the widths before it: 0, 200, then 450. SetStatusPanel relies on
    // the same widths when it returns the first panel to its normal size.
    for (size_t i = 0; i < m_SBPanels.size(); ++i) {
        auto* panel = new QLabel(startTexts[i], m_SB);
        panel->setObjectName(QString("SBPanel%1").arg(i));
        panel->setGeometry(left, 0, widths[i], 24);
        if (i < 2) {
            QFont font = panel->font();
            font.setPointSize(8);
            panel->setFont(font);
        }
        left += widths[i];
        m_SBPanels[i] = panel;
    }
}

void Tfpinstmain::ConnectButtons()
{
    // Only a click by the user runs the handler; the check sequence sets the box silently.
    connect(m_CBDisableVersion, &QCheckBox::clicked, this, &Tfpinstmain::CBDisableVersionClick);
    // Some handlers do not carry their button's name: the account button runs Image1Click and the
    // install button runs bbUpgradeClick.
    connect(m_BBRefresh, &QPushButton::clicked, this, &Tfpinstmain::BBRefreshClick);
    connect(m_BBRun, &QPushButton::clicked, this, &Tfpinstmain::BBRunClick);
    connect(m_BBSave1, &QPushButton::clicked, this, &Tfpinstmain::Image1Click);
    connect(m_BBInstall, &QPushButton::clicked, this, &Tfpinstmain::bbUpgradeClick);
    connect(m_BBIncremental, &QPushButton::clicked, this, &Tfpinstmain::BBIncrementalClick);
    connect(m_BBUninstall, &QPushButton::clicked, this, &Tfpinstmain::BBUninstallClick);
    connect(m_BBConfig, &QPushButton::clicked, this, &Tfpinstmain::BBConfigClick);
    connect(m_BBMirror, &QPushButton::clicked, this, &Tfpinstmain::BBMirrorClick);
}

void Tfpinstmain::FormCreate()
{
    // This window is handed over as the log sink, so m_M must exist already. The switches below
    // can be read only after this call.
    m_wiring.CreateSession(this);
    // The Log tab is hidden unless asked for on the command line.
    m_TB->setTabVisible(1, false);
    if (Session().Switches().ShowLog) {
        m_TB->setTabVisible(1, true);
        m_TB->setCurrentIndex(1);
        // The page is also chosen directly; choosing the one already shown changes nothing.
        TBTabChanged(1);
    }
}

void Tfpinstmain::ShowServiceBase()
{
    // Settings can be read before the service client is made, and DataModule() must not be asked
    // for then.
    if (m_wiring.HasServiceClient())
        setWindowTitle(QString::fromStdString(DataModule().Hosts().Current()));
}

// Runs on each show event, also when the window returns after being hidden. The session decides
// whether that show starts a check.
void Tfpinstmain::FormShow()
{
    const bool queue = Session().FormShow();
    // Replaces the host address that ShowServiceBase put there. The title shows whichever of the
    // two was written last, so a later settings read brings the address back.
    setWindowTitle(kInstallerVersionText);
    SetStatusPanel(1, kInstallerVersionText);
    if (queue)
        QueueStartupCheck();
}

void Tfpinstmain::ReadSettings()
{
    Session().ReadSettings();
}

void Tfpinstmain::WriteSettings()
{
    Session().WriteSettings();
}

void Tfpinstmain::QueueStartupCheck()
{
    if (m_endRequested)
        return;
    // Qt takes over the event and deletes it after delivery. Requests are not merged: two calls
    // lead to two checks, one after the other.
    QCoreApplication::postEvent(this, new QEvent(StartupCheckEvent));
}

void Tfpinstmain::RunHandler(const std::function<void()>& handler)
{
    // A click refused here is dropped, not kept for later. m_inCheck is deliberately not part of
    // the test: the check opens the release and module windows through handlers that pass here,
    // and they would be refused.
    if (m_endRequested || BusyWork::Running())
        return;
    RunGuarded(this, handler);
}

void Tfpinstmain::StartupCheck()
{
    // Counted before the work, so a run that fails halfway counts too.
    ++m_startupCheckRuns;
    // What an earlier run found may no longer hold.
    SetStatusPanel(0, "Please wait");
    // The namespace is needed because inside this class the plain name means the member function.
    // The check reports back through this window as its StartupView.
    zorvane::StartupCheck(Session(), DataModule(), *m_prompter, *this).Run();
    // The check may have moved to the mirror.
    m_lblHost->setText(QString::fromStdString(DataModule().Hosts().Label()));
}

void Tfpinstmain::Repaint()
{
    // Paints at once. An update() would wait for the event loop, which does not turn while the
    // check holds it.
    repaint();
}

IndicatorLight* Tfpinstmain::LightOf(Light light) const
{
    switch (light) {
    case Light::Connect:
        return m_uELEDConnect;
    case Light::Api:
        return m_uELEDApi;
    case Light::Account:
        break;
    }
    // Reached by Account and by a value outside the enumeration, so a caller always gets a light
    // once the layout is built.
    return m_uELEDAccount;
}

void Tfpinstmain::SetLight(Light light, LightColour colour)
{
    // The colour goes first because ShowLightState reads it back from the light to choose the
    // words. The repaint makes each step of a running check visible.
    LightOf(light)->setColour(colour);
    ShowLightState(light);
    LightOf(light)->repaint();
}

// What the light's colour means now, in words: the colour alone does not say it.
void Tfpinstmain::ShowLightState(Light light)
{
    const LightColour colour = LightOf(light)->colour();
    const bool green = colour == LightColour::Green;
    const bool red = colour == LightColour::Red;
    QString tip;
    switch (light) {
    case Light::Connect:
        tip = green ? "Connection: the application server answers"
              : red ? "Connection: cannot reach the application server"
                    : "Connection: not checked yet";
        break;
    case Light::Api:
        tip = green ? "Installer: the application server accepts this installer"
              : red ? "Installer: the application server does not accept this installer's version"
                    : "Installer: not checked yet";
        break;
    case Light::Account: {
        // Leaves before Session() is touched: BuildLayout calls this for each light when there is
        // no session yet.
        if (!green && !red) {
            tip = "Account: not checked yet"; // also before the session exists
            break;
        }
        // Read at the moment the colour is set. A changed e-mail does not reach the tooltip until
        // the next SetLight.
        const QString email = QString::fromStdString(Session().Settings().AccountEmail);
        // Red has two meanings, told apart by the stored e-mail: empty means nobody is logged on,
        // anything else means the server refused that account.
        tip = green             ? "Account: logged on as " + email
              : email.isEmpty() ? QString("Account: not logged on")
                                : "Account: the application server does not accept " + email;
        break;
    }
    }
    SetWrappedToolTip(LightOf(light), tip);
}

LightColour Tfpinstmain::GetLight(Light light) const
{
    return LightOf(light)->colour();
}

void Tfpinstmain::SetDisableVersionCheck(bool checked)
{
    m_CBDisableVersion->setChecked(checked); // clicked() is not emitted
}

bool Tfpinstmain::DisableVersionCheck() const
{
    return m_CBDisableVersion->isChecked();
}

void Tfpinstmain::SetAccountPanel(const std::string& text)
{
    SetStatusPanel(2, QString::fromStdString(text));
}

void Tfpinstmain::SetMessage(const std::string& text)
{
    m_lblMsg->setText(QString::fromStdString(text));
}

void Tfpinstmain::SetStatus(const std::string& text)
{
    SetStatusPanel(0, QString::fromStdString(text));
}

void Tfpinstmain::MarkInstall()
{
    // Nothing turns the bar back to the background colour, so the mark stays for the life of the
    // window, through later checks as well.
    m_SInstall->setStyleSheet("background: #00FF00; border: none;");
}

void Tfpinstmain::MarkIncremental()
{
    m_SIncremental->setStyleSheet("background: #00FF00; border: none;");
}

// Enables and never disables: with ideInstalled false, Run and Uninstall stay as they are, and the
// release window may have enabled Run already.
void Tfpinstmain::EnableActions(bool ideInstalled)
{
    for (auto* button : {m_BBConfig, m_BBInstall, m_BBIncremental})
        button->setEnabled(true);
    if (ideInstalled) {
        m_BBRun->setEnabled(true);
        m_BBUninstall->setEnabled(true);
    }
}

void Tfpinstmain::ShowLogon()
{
    TFLogon logon(Session(), DataModule(), *m_prompter, this);
    // The dialog's result is not used; the outcome is read from the session and the settings by
    // the check that follows.
    logon.exec();
}

bool Tfpinstmain::ShowQuestionFailure(const std::string& message)
{
    // Goes to a message box directly and not through m_prompter. The call blocks until the user
    // closes it, so true means the message was shown.
    QMessageBox::critical(this, QApplication::applicationName(), QString::fromStdString(message));
    return true;
}

void Tfpinstmain::OpenReleaseWindow()
{
    // Passes RunHandler like a click, so a check that goes on after an end was requested opens no
    // window.
    bbUpgradeClick();
}

void Tfpinstmain::OpenModuleWindow()
{
    BBIncrementalClick();
}

void Tfpinstmain::RunLaunch()
{
    // Unlike BBRunClick this skips RunHandler and its tests; when the check calls it, the guard
    // around StartupCheck in event() covers it.
    Launcher(Session(), m_wiring.Processes(), *m_prompter, *this).BBRunClick();
}

void Tfpinstmain::Terminate()
{
    EndInstaller();
}

void Tfpinstmain::Image1Click()
{
    RunHandler([this] {
        // One button does both jobs, and the stored e-mail decides: present means log off, empty
        // means log on.
        if (!Session().Settings().AccountEmail.empty()) {
            AccountActions actions(Session().Settings(), Session().Logon(), DataModule(), *m_prompter,
                                   [this] { WriteSettings(); });
            // A log-off that did not go through leaves the panels as they are and queues no check.
            if (actions.LogOff() != AccountActions::Logoff::LoggedOff)
                return;
            SetStatusPanel(1, QString());
            SetStatusPanel(2, QString());
        } else {
            ShowLogon();
        }
        // Also reached when the logon dialog was cancelled; the check then shows the account's
        // state afresh.
        QueueStartupCheck();
    });
}

void Tfpinstmain::bbUpgradeClick()
{
    RunHandler([this] {
        auto versions = MakeReleaseWindow();
        versions->exec();
        // EndInstaller just queues the closing, so the release window is still destroyed in the
        // normal way when this handler ends.
        if (versions->EndRequested())
            EndInstaller();
        m_BBRun->setEnabled(true);
    });
}

void Tfpinstmain::BBIncrementalClick()
{
    RunHandler([this] {
        // Made anew for each click and separate from m_startupModules, so nothing is carried over
        // from an earlier visit.
        TFModules modules(Session(), DataModule(), *m_prompter, m_wiring.Processes(), this);
        modules.exec();
        if (modules.EndRequested())
            EndInstaller();
    });
}

bool Tfpinstmain::event(QEvent* event)
{
    if (event->type() == StartupCheckEvent) {
        if (m_endRequested)
            return true; // an end is final
        // A dialog opened by the check runs its own event loop, which can deliver another check
        // message before the first check returns. Trying again after 100 ms leaves that loop free,
        // where posting again at once would keep it spinning. The timer is tied to this window and
        // dies with it.
        if (m_inCheck || BusyWork::Running()) {
            // Never inside another handler: once the running one has returned.
            QTimer::singleShot(100, this, [this] { QueueStartupCheck(); });
            return true;
        }
        m_inCheck = true;
        RunGuarded(this, [this] { StartupCheck(); });
        m_inCheck = false;
        return true;
    }
    return QWidget::event(event);
}

void Tfpinstmain::showEvent(QShowEvent* event)
{
    // Done for the first show alone, so a window that was hidden and shown again stays where the
    // user had moved it.
    if (!m_centred) {
        m_centred = true;
        CentreOnScreen();
    }
    QWidget::showEvent(event);
    RunGuarded(this, [this] { FormShow(); });
}

void Tfpinstmain::CentreOnScreen()
{
    // Falls back to the primary screen, and with no screen at all the position is left to the
    // window system.
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = frameGeometry();
    // The available area leaves out task bars. With 1920 by 1040 at the origin and a frame of 697
    // by 456, the centre is 959, 519 and the window goes to 611, 292.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void Tfpinstmain::AppendLogLine(const std::string& line)
{
    // The length is passed along, so a zero byte inside the line does not cut it short.
    m_M->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

void Tfpinstmain::HideMainWindow()
{
    hide();
}

void Tfpinstmain::ShowMainWindow()
{
    show();
}

void Tfpinstmain::EndInstaller()
{
    // Set before the closing is queued, so handlers and check messages that arrive in between are
    // already refused.
    m_endRequested = true;
    // Closing the last window ends the application once the current handler has returned; the
    // request dies with the window.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void Tfpinstmain::BBRunClick()
{
    // Each click gets its own Launcher, which uses this window as its LaunchView to hide it, show
    // it again or end the installer.
    RunHandler([this] { Launcher(Session(), m_wiring.Processes(), *m_prompter, *this).BBRunClick(); });
}

void Tfpinstmain::BBConfigClick()
{
    RunHandler([this] { Launcher(Session(), m_wiring.Processes(), *m_prompter, *this).BBConfigClick(); });
}

void Tfpinstmain::BBUninstallClick()
{
    RunHandler([this] {
        TFUninstall uninstall(Session(), DataModule(), *m_prompter, this);
        uninstall.exec();
        if (uninstall.EndRequested())
            EndInstaller();
    });
}

void Tfpinstmain::SetStatusPanel(int index, const QString& text)
{
    // An index outside 0 to 2 is ignored without a message.
    if (index < 0 || index >= static_cast<int>(m_SBPanels.size()))
        return;
    QLabel* panel = m_SBPanels[static_cast<size_t>(index)];
    const QFontMetrics metrics(panel->font());
    constexpr int kPadding = 12;
    if (index == 0) {
        // Why the service cannot be reached matters more than the version and the account: a text
        // too long for its panel takes the whole bar.
        const bool wide = metrics.horizontalAdvance(text) + kPadding > kPanelWidths[0];
        // With 12 pixels of padding, a text 188 wide still fits into 200. One of 250 needs 262, so
        // the panel grows to 697 and the other two are hidden; the next short text shrinks it and
        // brings them back with their texts kept.
        panel->resize(wide ? kClientWidth : kPanelWidths[0], panel->height());
        for (size_t i = 1; i < m_SBPanels.size(); ++i)
            m_SBPanels[i]->setVisible(!wide);
    }
    // What still does not fit is cut; the tooltip holds all of it.
    const int room = panel->width() - kPadding;
    const bool fits = metrics.horizontalAdvance(text) <= room;
    panel->setText(fits ? text : metrics.elidedText(text, Qt::ElideRight, room));
    panel->setToolTip(fits ? QString() : WrappedToolTip(text));
}

QString Tfpinstmain::StatusPanel(int index) const
{
    // Returns what the label displays, so a text that was cut comes back with its ellipsis. An
    // index out of range gives an empty string.
    if (index >= 0 && index < static_cast<int>(m_SBPanels.size()))
        return m_SBPanels[static_cast<size_t>(index)]->text();
    return {};
}

void Tfpinstmain::TBTabChanged(int index)
{
    // QTabBar reports -1 when it has no current tab; the page then stays as it is.
    if (index >= 0 && index < m_NB->count())
        m_NB->setCurrentIndex(index);
}

void Tfpinstmain::BBRefreshClick()
{
    // The check is posted, not called, so it starts after this handler has returned and finds no
    // other work running.
    RunHandler([this] { QueueStartupCheck(); });
}

void Tfpinstmain::BBMirrorClick()
{
    RunHandler([this] {
        // Switch first, then queue: the check works with whichever host is current when it runs.
        // The label is updated at once and again after the check, which may move to the mirror
        // itself.
        DataModule().Hosts().Toggle();
        m_lblHost->setText(QString::fromStdString(DataModule().Hosts().Label()));
        QueueStartupCheck();
    });
}

void Tfpinstmain::CBDisableVersionClick()
{
    // The box and the setting have opposite senses: ticked means do not check and stores N,
    // cleared stores Y. It is written straight away so that the next start finds it.
    RunHandler([this] {
        // A new string moved in: GCC 12 -O3 takes copying a literal over the old text for an
        // overlapping copy (-Wrestrict).
        Session().Settings().VersionCheck = std::string(1, m_CBDisableVersion->isChecked() ? 'N' : 'Y');
        WriteSettings();
    });
}

} // namespace zorvane::ui
