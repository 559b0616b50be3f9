/*
 * Lists the releases offered to the account, shows the chosen one in detail and installs it.
 * m_selection holds the choice: LoadReleaseCatalogue fills it, SGVersionsClick picks a row in it,
 * and ShowSelection copies it to the widgets. BitBtn1Click passes a copy of the choice to an
 * InstallSequence, which reports back through this window while it runs, and the outcome decides
 * whether the window closes. Leftover download files are looked for on each show and dealt with by
 * the buttons beside the component lines. Long actions share m_busy, which keeps reject() from
 * closing the window.
 */
#include "ui/versions/TFVersions.h"

#include "client/TDM.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "install/DownloadArtefacts.h"
#include "install/InstallSequence.h"
#include "install/ReleaseCatalogue.h"
#include "package/SignatureCheck.h"
#include "session/InstallerSession.h"
#include "ui/widgets/GuardedHandler.h"
#include "ui/widgets/IndicatorLight.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/Styles.h"
#include "ui/widgets/TestPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

namespace zorvane::ui {

namespace {

// One component line on the release page. Label is the text the user sees; the other strings are
// the object names of the line's widgets.
struct LineSpec
{
    ComponentId Id;
    const char* Check;
    const char* Label;
    const char* Available;
    const char* Installed;
    const char* Light;
    const char* Delete;
};

// The order here sets the order on screen, while Id sets the slot in m_lines. A new component
// needs a row here, a slot for its Id and its own click connection in BuildComponentLines.
constexpr std::array<LineSpec, 4> kLineSpecs{{
    {ComponentId::Bin, "CBBin", "bin", "EInstBinVersion", "EInstBinVersionI", "uELEDbin", "SBBinBin"},
    {ComponentId::Comp, "CBComp", "comp", "EInstCompVersion", "EInstCompVersionI", "uELEDComp", "SBBinComp"},
    {ComponentId::Lib, "CBLib", "lib", "EInstLibVersion", "EInstLibVersionI", "uELEDLib", "SBBinLib"},
    {ComponentId::Xampp, "CBXampp", "Xampp", "EInstXamppVersion", "EInstXamppVersionI", "uELEDXampp",
     "SBBinXampp"},
}};

// Display order on screen: bin, comp, lib, xampp, then the patch line.
QLineEdit* ReadOnlyField(QWidget* parent, const char* name, int left, int top, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setEnabled(false);
    // Shown, not edited: dark text on a light field, not the grey of a disabled one.
    QPalette palette = edit->palette();
    // Only the Disabled colours are changed, because a disabled widget is painted from that group.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x1A, 0x1A, 0x1A));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0xF4, 0xF4, 0xF0));
    edit->setPalette(palette);
    edit->setGeometry(left, top, width, 22);
    return edit;
}

} // namespace

TFVersions::TFVersions(InstallerSession& session, TDM& dm, Prompter& prompter, ProcessControl& processes,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_session(session), m_dm(dm), m_prompter(prompter, this), m_processes(processes),
      m_pipeline(dm, session.Settings(), m_download, session.Log(), m_prompter,
                 Downloader::LogStyle::Release),
      // Until a release is listed the choice names this installation, so the leftover check looks
      // in the right place.
      m_selection(paths::FromUtf8(paths::WithoutTrailingSeparator(paths::ToUtf8(session.ProgramFolder()))),
                  session.InstanceFolderName())
{
    setObjectName("FVersions");
    setWindowTitle("Install");
    BuildLayout();
    FitOnScreen(this);
    // Comes after BuildLayout because FormCreate and the load write to the fields, the grid and
    // the log straight away.
    RunGuarded(this, [this] { FormCreate(); });
}

void TFVersions::FormCreate()
{
    // Shows this installation's folder and type first, so the fields are filled even when the load
    // below returns without a list.
    m_EInstDir->setText(QString::fromStdString(paths::ToUtf8(m_selection.InstallFolder())));
    m_EType->setText(QString::fromStdString(m_selection.Type()));
    LoadReleaseCatalogue();
}

void TFVersions::LoadReleaseCatalogue()
{
    auto& preReleases = m_session.PreReleases();
    // Show is the user's wish, Active is what the next listing asks for. A set Show forces Active
    // on; a cleared one leaves it alone. So after unticking, Show is false, bbInstall1Click sets
    // Active to false, and nothing here turns it back on.
    if (preReleases.Show) {
        m_cbShowPreReleases->setChecked(true);
        preReleases.Active = true;
    }
    const Settings& account = m_session.Settings();
    // Without both an address and a password no listing is requested, and the status line and grid
    // stay as they are.
    if (account.AccountEmail.empty() || account.AccountPassword.empty())
        return;
    m_SB->setText(QString::fromStdString("user: " + account.AccountEmail));

    const auto listing =
        ReleaseCatalogue::LoadReleaseCatalogue(account, m_session.BetaMode(), preReleases.Active, m_dm);
    // No listing, or one without lines, ends the load silently; rows from an earlier load remain.
    if (!listing || listing->Lines.empty())
        return;
    for (const auto& line : listing->Lines)
        m_download.ShowLine(line);
    // Lines without rows are a real answer, so they have been logged above and the status line
    // says why there is nothing to choose.
    if (listing->Rows.empty()) {
        m_SB->setText("there are no valid versions available");
        return;
    }

    m_selection.SetRows(listing->Rows);
    // The grid is filled from the selection's own rows, not from the listing, so that a grid row
    // number is also the index Choose expects.
    const auto& rows = m_selection.Rows();
    m_SGVersions->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const auto& entry = rows[static_cast<size_t>(row)];
        // The order must match the column titles set in BuildReleasePage, and the 9 must match the
        // column count there. The pointers refer into entry and are used within this pass of the
        // loop.
        const std::array<const std::string*, 9> cells{
            &entry.Id,           &entry.Date,       &entry.BinVersion,
            &entry.CompVersion,  &entry.LibVersion, &entry.XamppVersion,
            &entry.PatchVersion, &entry.Type,       &entry.Dispatch};
        for (int column = 0; column < 9; ++column)
            m_SGVersions->setItem(
                row, column,
                new QTableWidgetItem(QString::fromStdString(*cells[static_cast<size_t>(column)])));
    }
    // Moving the current cell from code does not emit cellClicked, so the choice of the first row
    // has to be made by the explicit call that follows.
    m_SGVersions->setCurrentCell(0, 0);
    SGVersionsClick();
    m_PC->setCurrentWidget(m_TSIDE);
}

void TFVersions::bbInstall1Click()
{
    RunBusy([this] {
        // Must be set before the load, which passes Active on to the catalogue request.
        m_session.PreReleases().Active = m_cbShowPreReleases->isChecked();
        LoadReleaseCatalogue();
        // LoadReleaseCatalogue turns to this page only when it has rows to show; this brings it
        // forward after an early return too.
        m_PC->setCurrentWidget(m_TSIDE);
    });
}

TFVersions::~TFVersions() = default;

void TFVersions::BuildLayout()
{
    setFixedSize(884, 463);

    m_PC = new QTabWidget(this);
    m_PC->setObjectName("PC");
    m_PC->setGeometry(0, 0, 884, 292);

    m_TSIDE = new QWidget;
    m_TSIDE->setObjectName("TSIDE");
    m_PC->addTab(m_TSIDE, "Zorvane IDE");
    m_TSVersions = new QWidget;
    m_TSVersions->setObjectName("TSVersions");
    m_PC->addTab(m_TSVersions, "*");

    BuildReleasePage();
    BuildTestPage();

    // Placed on the window and not on a tab page, so the log stays visible whichever page is open.
    m_M = new QPlainTextEdit(this);
    m_M->setObjectName("M");
    m_M->setReadOnly(true);
    m_M->setGeometry(0, 294, 884, 147);
    m_M->appendPlainText(
        ">> If this is an upgrade then please make a full backup of your zorvane\\xampp\\mysql\\data "
        "directory, to avoid dataloss on install issues!");
    // Comes after BuildReleasePage, which creates the labels and bars; before it these pointers
    // would be null.
    m_download.Memo = m_M;
    m_download.Received = m_lblMsg;
    m_download.Total = m_lblTotal;
    m_download.Parts = m_PBDownload;
    m_download.Steps = m_ProgBar;

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName("SBBar");
    statusBar->setGeometry(0, 443, 884, 20);
    m_SB = new QLabel(statusBar);
    m_SB->setObjectName("SB");
    m_SB->setGeometry(0, 0, 500, 20);
}

// The grid, the install folder and the download bars on the left; the chosen release's fields,
// its component lines and the install button on the right.
void TFVersions::BuildReleasePage()
{
    m_SGVersions = new QTableWidget(1, 9, m_TSIDE);
    m_SGVersions->setObjectName("SGVersions");
    m_SGVersions->setGeometry(6, 6, 424, 170);
    m_SGVersions->setHorizontalHeaderLabels(
        {"Release", "Date", "Binaries", "Components", "Libraries", "Xampp", "Patch", "Type", "Dispatch"});
    m_SGVersions->setRowCount(0);
    m_SGVersions->verticalHeader()->setVisible(false);
    m_SGVersions->verticalHeader()->setDefaultSectionSize(18);
    m_SGVersions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_SGVersions->setSelectionMode(QAbstractItemView::SingleSelection);
    m_SGVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_SGVersions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_SGVersions->setColumnWidth(1, 100);
    // Columns 2 to 6, Binaries to Patch, are filled but hidden. The chosen row's versions appear
    // in the lines on the right instead.
    for (int column = 2; column <= 6; ++column)
        m_SGVersions->setColumnHidden(column, true);
    m_SGVersions->setColumnWidth(7, 102);
    WidenColumnsToTitles(m_SGVersions);
    connect(m_SGVersions, &QTableWidget::cellClicked, this,
            [this] { RunGuarded(this, [this] { SGVersionsClick(); }); });

    auto* dirLabel = new QLabel("Install directory", m_TSIDE);
    dirLabel->setGeometry(6, 184, 100, 20);
    m_EInstDir = ReadOnlyField(m_TSIDE, "EInstDir", 108, 182, 322);

    auto* downloadLabel = new QLabel("download", m_TSIDE);
    downloadLabel->setGeometry(6, 210, 60, 18);
    m_lblMsg = new QLabel("0", m_TSIDE);
    m_lblMsg->setObjectName("lblMsg");
    m_lblMsg->setGeometry(70, 210, 110, 18);
    m_lblTotal = new QLabel(m_TSIDE);
    m_lblTotal->setObjectName("lblTotal");
    m_lblTotal->setGeometry(180, 210, 250, 18);
    m_PBDownload = new QProgressBar(m_TSIDE);
    m_PBDownload->setObjectName("PBDownload");
    m_PBDownload->setGeometry(6, 232, 424, 12);
    m_PBDownload->setTextVisible(false);
    m_PBDownload->setValue(0);
    m_ProgBar = new QProgressBar(m_TSIDE);
    m_ProgBar->setObjectName("ProgBar");
    m_ProgBar->setGeometry(6, 248, 424, 12);
    m_ProgBar->setTextVisible(false);
    m_ProgBar->setRange(0, 100);
    m_ProgBar->setValue(0);

    m_EType = ReadOnlyField(m_TSIDE, "EType", 442, 6, 100);
    m_EInstVersionId = ReadOnlyField(m_TSIDE, "EInstVersionId", 442, 34, 110);
    auto* slash1 = new QLabel(" / ", m_TSIDE);
    slash1->setGeometry(554, 36, 14, 18);
    m_EInstVersionDate = ReadOnlyField(m_TSIDE, "EInstVersionDate", 570, 34, 120);
    auto* slash2 = new QLabel(" / ", m_TSIDE);
    slash2->setGeometry(692, 36, 14, 18);
    m_EInstD = ReadOnlyField(m_TSIDE, "EInstD", 708, 34, 120);

    // The first line starts at 64, just below the release fields, which end at 34 + 22 = 56.
    BuildComponentLines(64);
}

void TFVersions::BuildComponentLines(int top)
{
    for (const auto& spec : kLineSpecs) {
        auto& line = m_lines[static_cast<size_t>(spec.Id)];
        line.Check = new QCheckBox(spec.Label, m_TSIDE);
        line.Check->setObjectName(spec.Check);
        // Ticked before the signal is connected, so building the page does not write to
        // m_selection.
        line.Check->setChecked(true);
        line.Check->setGeometry(442, top, 90, 22);
        // toggled also fires when ShowSelection sets the box, but then it hands m_selection the
        // value just read from it. The component is captured by value because the lambda outlives
        // the loop.
        connect(line.Check, &QCheckBox::toggled, this,
                [this, component = spec.Id](bool ticked) { m_selection.Tick(component, ticked); });
        line.Available = ReadOnlyField(m_TSIDE, spec.Available, 536, top, 100);
        line.Installed = ReadOnlyField(m_TSIDE, spec.Installed, 640, top, 100);
        line.Light = new IndicatorLight(IndicatorLight::Shape::Round, m_TSIDE);
        line.Light->setObjectName(spec.Light);
        line.Light->setGeometry(748, top, 22, 22);
        line.Light->setColour(LightColour::Unlit);
        line.Light->setToolTip(
            QString("%1: blue, no old download files; yellow, download files of an earlier "
                    "attempt are there (the button beside deletes them); white, being "
                    "installed; red, the install failed")
                .arg(spec.Label));
        line.Delete = new QToolButton(m_TSIDE);
        line.Delete->setObjectName(spec.Delete);
        line.Delete->setToolTip("Delete old download file(s)");
        line.Delete->setIcon(MakeIcon(IconKind::Uninstall, 18, kDarkIcon));
        line.Delete->setGeometry(776, top, 24, 24);
        top += 30;
    }
    // The fixed indexes rely on the ComponentId values running Bin, Comp, Lib, Xampp from 0, since
    // the loop above stored each line under its Id.
    connect(m_lines[0].Delete, &QToolButton::clicked, this, &TFVersions::SBBinBinClick);
    connect(m_lines[1].Delete, &QToolButton::clicked, this, &TFVersions::SBBinCompClick);
    connect(m_lines[2].Delete, &QToolButton::clicked, this, &TFVersions::SBBinLibClick);
    connect(m_lines[3].Delete, &QToolButton::clicked, this, &TFVersions::SBBinXamppClick);

    m_CBPatch = new QCheckBox("PATCH", m_TSIDE);
    m_CBPatch->setObjectName("CBPatch");
    m_CBPatch->setChecked(true);
    m_CBPatch->setGeometry(442, top, 90, 22);
    m_EInstPatch = ReadOnlyField(m_TSIDE, "EInstPatch", 536, top, 100);
    m_EInstPatchI = ReadOnlyField(m_TSIDE, "EInstPatchI", 640, top, 100);
    m_uELEDPatch = new IndicatorLight(IndicatorLight::Shape::Round, m_TSIDE);
    m_uELEDPatch->setObjectName("uELEDPatch");
    m_uELEDPatch->setGeometry(748, top, 22, 22);
    m_uELEDPatch->setColour(LightColour::Unlit);
    m_uELEDPatch->setToolTip("PATCH: blue, no old download files; yellow, download files are there");
    m_SBBinPatch = new QToolButton(m_TSIDE);
    m_SBBinPatch->setObjectName("SBBinPatch");
    m_SBBinPatch->setToolTip("Delete old download file(s)");
    m_SBBinPatch->setIcon(MakeIcon(IconKind::Uninstall, 18, kDarkIcon));
    m_SBBinPatch->setGeometry(776, top, 24, 24);
    // The patch line's button runs the server stack's finishing step.
    connect(m_SBBinPatch, &QToolButton::clicked, this, &TFVersions::SBBinXamppClick);

    m_bbUpgrade = new QPushButton("Install version", m_TSIDE);
    m_bbUpgrade->setObjectName("bbUpgrade");
    m_bbUpgrade->setIcon(MakeIcon(IconKind::Install));
    m_bbUpgrade->setGeometry(442, top + 34, 188, 36);
    MakeGradientButton(m_bbUpgrade);
    connect(m_bbUpgrade, &QPushButton::clicked, this, &TFVersions::BitBtn1Click);
    m_ESigner = ReadOnlyField(m_TSIDE, "ESigner", 636, top + 41, 240);
    m_ESigner->setToolTip("The key that signed the release being installed (its first 16 hex digits)");
}

// "*": pre-releases for testing.
void TFVersions::BuildTestPage()
{
    const TestPage controls = TestPage::Build(m_TSVersions);
    m_cbShowPreReleases = controls.ShowPreReleases;
    m_bbInstall1 = controls.Refresh;
    // Connected to clicked, which setChecked does not emit, so the tick set by
    // LoadReleaseCatalogue does not come back as a user's choice.
    connect(m_cbShowPreReleases, &QCheckBox::clicked, this, &TFVersions::cbShowPreReleasesClick);
    connect(m_bbInstall1, &QPushButton::clicked, this, &TFVersions::bbInstall1Click);
}

void TFVersions::ShowComponentsDone()
{
    m_download.ShowStepsDone();
}

void TFVersions::SetComponentLight(ComponentId component, LightColour colour)
{
    auto* light = m_lines[static_cast<size_t>(component)].Light;
    light->setColour(colour);
    // Paints at once. A colour that waited for the event loop might not be seen while an install
    // step keeps the thread occupied.
    light->repaint();
}

bool TFVersions::IsShown() const
{
    return isVisible();
}

QString TFVersions::ChosenReleaseId() const
{
    return QString::fromStdString(m_selection.Chosen().Id);
}

LightColour TFVersions::ComponentLight(ComponentId component) const
{
    return m_lines[static_cast<size_t>(component)].Light->colour();
}

// The check runs on each show event and not in the constructor, so a window that is created but
// not shown does not look for leftovers.
void TFVersions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    RunGuarded(this, [this] { FormShow(); });
}

void TFVersions::FormShow()
{
    CheckDownloadArtefacts();
}

void TFVersions::CheckDownloadArtefacts()
{
    // Built afresh for each check, with this window as the place to report to. Before a release
    // has been chosen the folders are those of the present installation, set by the constructor.
    DownloadArtefacts(m_download, *this, m_prompter)
        .CheckDownloadArtefacts(m_selection.InstallFolder(), m_selection.SubFolder());
}

void TFVersions::RunBusy(const std::function<void()>& handler)
{
    // The component check boxes are not in this list; BitBtn1Click takes its copy of the choice
    // before the install starts, so a later tick does not alter that copy.
    QList<QWidget*> actions{m_bbUpgrade, m_bbInstall1, m_SBBinPatch, m_SGVersions};
    for (auto& line : m_lines)
        actions.push_back(line.Delete);
    ui::RunBusy(this, m_busy, actions, handler);
}

void TFVersions::SGVersionsClick()
{
    // The selection must move first, because ShowSelection reads the chosen row from it.
    m_selection.Choose(m_SGVersions->currentRow());
    ShowSelection();
}

// Copies the choice from m_selection to the widgets, so a change to the choice belongs in
// m_selection, followed by this call. Text written straight into a field is replaced at the next
// choice.
void TFVersions::ShowSelection()
{
    const ReleaseEntry& chosen = m_selection.Chosen();
    m_EInstVersionId->setText(QString::fromStdString(chosen.Id));
    m_EInstVersionDate->setText(QString::fromStdString(chosen.Date));
    m_EInstPatch->setText(QString::fromStdString(chosen.PatchVersion));
    m_EInstD->setText(QString::fromStdString(chosen.Dispatch));
    m_EType->setText(QString::fromStdString(m_selection.Type()));
    // Which key signed a release is known once its install record has come.
    m_ESigner->clear();
    for (const auto& component : ReleaseComponent::All()) {
        auto& line = m_lines[static_cast<size_t>(component.Id)];
        line.Available->setText(QString::fromStdString(m_selection.Available(component.Id)));
        // Without a marker the field keeps what it showed.
        if (const auto& installed = m_selection.Installed(component.Id))
            line.Installed->setText(QString::fromStdString(*installed));
        // Brings back the tick the selection holds for this component, which may differ from what
        // the box showed for the previous release.
        line.Check->setChecked(m_selection.Ticked(component.Id));
    }
    // The patch box is not backed by m_selection, so it is simply cleared whenever a release is
    // shown.
    m_CBPatch->setChecked(false);
}

// Shared by the buttons beside the lines. It works on the chosen release's folders and the version
// listed as available, and runs busy so that it cannot overlap an install.
void TFVersions::FinishComponent(ComponentId component)
{
    RunBusy([this, component] {
        DownloadArtefacts(m_download, *this, m_prompter)
            .FinishComponent(component, m_selection.InstallFolder(), m_selection.SubFolder(),
                             m_selection.Available(component));
    });
}

void TFVersions::SBBinBinClick()
{
    FinishComponent(ComponentId::Bin);
}

void TFVersions::SBBinCompClick()
{
    FinishComponent(ComponentId::Comp);
}

void TFVersions::SBBinLibClick()
{
    FinishComponent(ComponentId::Lib);
}

void TFVersions::SBBinXamppClick()
{
    FinishComponent(ComponentId::Xampp);
}

void TFVersions::SetAvailableVersion(ComponentId component, const std::string& version)
{
    // Written to the selection as well as the field: FinishComponent and ShowSelection take the
    // version from the selection and would otherwise go on using the old one.
    m_selection.SetAvailable(component, version);
    m_lines[static_cast<size_t>(component)].Available->setText(QString::fromStdString(version));
}

void TFVersions::ShowSigner(const std::string& text)
{
    m_ESigner->setText(QString::fromStdString(text));
}

void TFVersions::SetReleaseType(const std::string& type)
{
    // Stored in the selection too, or the next ShowSelection would put the old type back.
    m_selection.SetType(type);
    m_EType->setText(QString::fromStdString(type));
}

// Runs one install and turns its outcome into what the window does. IdeRunning and Completed close
// it; the remaining outcomes leave it open, so the user can choose again or retry.
void TFVersions::BitBtn1Click()
{
    RunBusy([this] {
        // A copy made at the moment of the click, separate from m_selection.
        InstallSequence::Choice choice = m_selection.Choice();

        // Lives for this one run, so a second attempt starts with a new sequence. It is given this
        // window to report through and m_runModules.
        InstallSequence sequence(m_session, m_dm, m_prompter, m_processes, m_pipeline.Transfer(), *this,
                                 m_runModules);
        switch (sequence.BitBtn1Click(choice).Kind) {
        case InstallSequence::Outcome::IdeRunning:
            // The window's opener ends the application once the window has closed.
            m_endRequested = true;
            // m_busy is still set inside this handler, so reject() would refuse; done() closes the
            // window regardless.
            done(QDialog::Rejected);
            break;
        case InstallSequence::Outcome::Completed:
            // Called while the window is still open, so its work is finished before accept() lets
            // the opener carry on. When no callback is set the step is skipped.
            if (m_onCompleted)
                m_onCompleted();
            accept();
            break;
        case InstallSequence::Outcome::Untrusted:
            // The refusal takes the place of the signing key and stays until ShowSelection clears
            // the field for the next choice.
            m_ESigner->setText(QString::fromStdString(SignatureCheck::ReleaseRefusal(choice.ReleaseId)));
            break;
        case InstallSequence::Outcome::Unanswered: // the message has been shown
        case InstallSequence::Outcome::NothingChosen:
        case InstallSequence::Outcome::Stopped:
        case InstallSequence::Outcome::Failed:
            break;
        }
    });
}

void TFVersions::reject()
{
    // Stops Escape and the close button during a run, since QDialog sends both here. The closing
    // calls in BitBtn1Click use done() and accept() and so pass this test by.
    if (!m_busy)
        QDialog::reject();
}

void TFVersions::cbShowPreReleasesClick()
{
    // Records the wish without reloading. The list on screen stays as it is until bbInstall1Click
    // copies the tick to Active and loads again.
    m_session.PreReleases().Show = m_cbShowPreReleases->isChecked();
}

} // namespace zorvane::ui
