#include "ui/versions/TFVersions.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "install/DownloadArtefacts.h"
#include "install/InstallSequence.h"
#include "install/InstalledVersions.h"
#include "install/ReleaseCatalogue.h"
#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "ui/widgets/DownloadWidgets.h"
#include "ui/widgets/GuardedHandler.h"
#include "ui/widgets/IndicatorLight.h"
#include "ui/widgets/Styles.h"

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
    edit->setGeometry(left, top, width, 22);
    return edit;
}

} // namespace

TFVersions::TFVersions(InstallerSession& session, TDM& dm, Prompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_session(session), m_dm(dm), m_prompter(prompter), m_processes(session), m_fetcher(dm.NewHttpClient()),
      m_downloader(*this, session.Log(), prompter, m_fetcher, Downloader::LogStyle::Release)
{
    setObjectName("FVersions");
    setWindowTitle("Install");
    BuildLayout();
    RunGuarded(this, [this] { FormCreate(); });
}

void TFVersions::FormCreate()
{
    // Until a release is listed the fields name this installation, so the leftover check
    // looks in the right place.
    m_EInstDir->setText(
        QString::fromStdString(paths::WithoutTrailingSeparator(paths::ToUtf8(m_session.ProgramFolder()))));
    m_EType->setText(QString::fromStdString(m_session.InstanceFolderName()));
    LoadReleaseCatalogue();
}

void TFVersions::LoadReleaseCatalogue()
{
    auto& preReleases = m_session.PreReleases();
    if (preReleases.Show) {
        m_cbShowPreReleases->setChecked(true);
        preReleases.Active = true;
    }
    const Settings& account = m_session.Settings();
    if (account.AccountEmail.empty() || account.AccountPassword.empty())
        return;
    m_SB->setText(QString::fromStdString("user: " + account.AccountEmail));

    const auto listing =
        ReleaseCatalogue::LoadReleaseCatalogue(account, m_session.BetaMode(), preReleases.Active, m_dm);
    if (!listing || listing->Lines.empty())
        return;
    for (const auto& line : listing->Lines)
        ShowLine(line);
    if (listing->Rows.empty()) {
        m_SB->setText("there are no valid versions available");
        return;
    }

    m_SGVersions->setRowCount(static_cast<int>(listing->Rows.size()));
    for (int row = 0; row < static_cast<int>(listing->Rows.size()); ++row) {
        const auto& entry = listing->Rows[static_cast<size_t>(row)];
        const std::array<const std::string*, 9> cells{
            &entry.Id,           &entry.Date,       &entry.BinVersion,
            &entry.CompVersion,  &entry.LibVersion, &entry.XamppVersion,
            &entry.PatchVersion, &entry.Type,       &entry.Dispatch};
        for (int column = 0; column < 9; ++column)
            m_SGVersions->setItem(
                row, column,
                new QTableWidgetItem(QString::fromStdString(*cells[static_cast<size_t>(column)])));
    }
    m_EInstDir->setText(
        QString::fromStdString(paths::WithoutTrailingSeparator(paths::ToUtf8(m_session.ProgramFolder()))));
    m_SGVersions->setCurrentCell(0, 0);
    SGVersionsClick();
    m_PC->setCurrentWidget(m_TSIDE);
}

void TFVersions::bbInstall1Click()
{
    RunBusy([this] {
        m_session.PreReleases().Active = m_cbShowPreReleases->isChecked();
        LoadReleaseCatalogue();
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
    m_lblMsg->setGeometry(70, 210, 200, 18);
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

    int top = 64;
    for (const auto& spec : kLineSpecs) {
        auto& line = m_lines[static_cast<size_t>(spec.Id)];
        line.Check = new QCheckBox(spec.Label, m_TSIDE);
        line.Check->setObjectName(spec.Check);
        line.Check->setChecked(true);
        line.Check->setGeometry(442, top, 90, 22);
        line.Available = ReadOnlyField(m_TSIDE, spec.Available, 536, top, 100);
        line.Installed = ReadOnlyField(m_TSIDE, spec.Installed, 640, top, 100);
        line.Light = new IndicatorLight(IndicatorLight::Shape::Round, m_TSIDE);
        line.Light->setObjectName(spec.Light);
        line.Light->setGeometry(748, top, 22, 22);
        line.Light->setColour(LightColour::Unlit);
        line.Delete = new QToolButton(m_TSIDE);
        line.Delete->setObjectName(spec.Delete);
        line.Delete->setToolTip("Delete old download file(s)");
        line.Delete->setIcon(MakeIcon(IconKind::Uninstall, 18, kDarkIcon));
        line.Delete->setGeometry(776, top, 24, 24);
        top += 30;
    }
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

    auto* banner = new QLabel("This page is for our testing purposes. Use at your own risk!", m_TSVersions);
    banner->setObjectName("lblBanner");
    banner->setGeometry(12, 12, 600, 22);
    m_cbShowPreReleases = new QCheckBox("Enable pre-release", m_TSVersions);
    m_cbShowPreReleases->setObjectName("cbShowPreReleases");
    m_cbShowPreReleases->setGeometry(12, 44, 200, 22);
    connect(m_cbShowPreReleases, &QCheckBox::clicked, this, &TFVersions::cbShowPreReleasesClick);
    m_bbInstall1 = new QPushButton("Refresh", m_TSVersions);
    m_bbInstall1->setObjectName("bbInstall1");
    m_bbInstall1->setGeometry(12, 76, 120, 30);
    connect(m_bbInstall1, &QPushButton::clicked, this, &TFVersions::bbInstall1Click);

    m_M = new QPlainTextEdit(this);
    m_M->setObjectName("M");
    m_M->setReadOnly(true);
    m_M->setGeometry(0, 294, 884, 147);
    m_M->appendPlainText(
        ">> If this is an upgrade then please make a full backup of your zorvane\\xampp\\mysql\\data "
        "directory, to avoid dataloss on install issues!");

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName("SBBar");
    statusBar->setGeometry(0, 443, 884, 20);
    m_SB = new QLabel(statusBar);
    m_SB->setObjectName("SB");
    m_SB->setGeometry(0, 0, 500, 20);
}

std::string TFVersions::SubFolder() const
{
    return m_EType->text().toLower().toStdString();
}

void TFVersions::ShowLine(const std::string& line)
{
    Download().ShowLine(line);
}

void TFVersions::SetPartProgress(unsigned part, unsigned count)
{
    Download().SetPartProgress(part, count);
}

void TFVersions::SetReceivedBytes(std::uint64_t total)
{
    Download().SetReceivedBytes(total);
}

void TFVersions::ShowComponentsDone()
{
    m_ProgBar->setRange(0, 100);
    m_ProgBar->setValue(100);
    m_ProgBar->repaint();
}

void TFVersions::SetBusy(bool busy)
{
    Download().SetBusy(busy);
}

void TFVersions::UnpackStep()
{
    Download().UnpackStep();
}

void TFVersions::Pump()
{
    DownloadWidgets::Pump();
}

DownloadWidgets TFVersions::Download() const
{
    return {m_M, m_lblMsg, m_PBDownload, m_ProgBar};
}

void TFVersions::SetComponentLight(ComponentId component, LightColour colour)
{
    auto* light = m_lines[static_cast<size_t>(component)].Light;
    light->setColour(colour);
    light->repaint();
}

bool TFVersions::IsShown() const
{
    return isVisible();
}

QString TFVersions::InstalledVersionId() const
{
    return m_EInstVersionId->text();
}

LightColour TFVersions::ComponentLight(ComponentId component) const
{
    return m_lines[static_cast<size_t>(component)].Light->colour();
}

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
    DownloadArtefacts(*this, m_prompter)
        .CheckDownloadArtefacts(paths::FromUtf8(m_EInstDir->text().toStdString()), SubFolder());
}

void TFVersions::RunBusy(const std::function<void()>& handler)
{
    QList<QWidget*> actions{m_bbUpgrade, m_bbInstall1, m_SBBinPatch, m_SGVersions};
    for (auto& line : m_lines)
        actions.push_back(line.Delete);
    ui::RunBusy(this, m_busy, actions, handler);
}

void TFVersions::SGVersionsClick()
{
    const int row = m_SGVersions->currentRow();
    auto cell = [&](int column) {
        const auto* item = row >= 0 ? m_SGVersions->item(row, column) : nullptr;
        return item != nullptr ? item->text() : QString();
    };
    m_EInstVersionId->setText(cell(0));
    m_EInstVersionDate->setText(cell(1));
    m_lines[static_cast<size_t>(ComponentId::Bin)].Available->setText(cell(2));
    m_lines[static_cast<size_t>(ComponentId::Comp)].Available->setText(cell(3));
    m_lines[static_cast<size_t>(ComponentId::Lib)].Available->setText(cell(4));
    m_lines[static_cast<size_t>(ComponentId::Xampp)].Available->setText(cell(5));
    m_EInstPatch->setText(cell(6));
    m_EInstD->setText(cell(8));
    m_EType->setText(cell(7).toLower());
    ReadInstalledVersions();
    m_CBPatch->setChecked(false);
}

void TFVersions::ReadInstalledVersions()
{
    std::array<std::string, 4> available;
    for (size_t i = 0; i < available.size(); ++i)
        available[i] = m_lines[i].Available->text().toStdString();
    const auto result = InstalledVersions::ReadInstalledVersions(
        paths::FromUtf8(m_EInstDir->text().toStdString()), SubFolder(), available);
    for (size_t i = 0; i < result.size(); ++i) {
        if (result[i].Installed)
            m_lines[i].Installed->setText(QString::fromStdString(*result[i].Installed));
        m_lines[i].Check->setChecked(result[i].Install);
    }
}

void TFVersions::FinishComponent(ComponentId component)
{
    RunBusy([this, component] {
        DownloadArtefacts(*this, m_prompter)
            .FinishComponent(component, paths::FromUtf8(m_EInstDir->text().toStdString()), SubFolder(),
                             m_lines[static_cast<size_t>(component)].Available->text().toStdString());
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
    m_lines[static_cast<size_t>(component)].Available->setText(QString::fromStdString(version));
}

void TFVersions::SetReleaseType(const std::string& type)
{
    m_EType->setText(QString::fromStdString(type));
}

void TFVersions::BitBtn1Click()
{
    RunBusy([this] {
        InstallSequence::Choice choice;
        choice.ReleaseId = m_EInstVersionId->text().toStdString();
        choice.ReleaseDate = m_EInstVersionDate->text().toStdString();
        choice.Dispatch = m_EInstD->text().toStdString();
        choice.Type = m_EType->text().toStdString();
        for (size_t i = 0; i < m_lines.size(); ++i)
            choice.Components[i] = m_lines[i].Check->isChecked();

        InstallSequence sequence(m_session, m_dm, m_prompter, m_processes, m_downloader, *this, m_runModules);
        switch (sequence.BitBtn1Click(choice)) {
        case InstallSequence::Outcome::IdeRunning:
            // The window's opener ends the application once the window has closed.
            m_endRequested = true;
            reject();
            break;
        case InstallSequence::Outcome::Completed:
            if (m_onCompleted)
                m_onCompleted();
            accept();
            break;
        case InstallSequence::Outcome::NothingChosen:
        case InstallSequence::Outcome::Stopped:
        case InstallSequence::Outcome::Failed:
            break;
        }
    });
}

void TFVersions::cbShowPreReleasesClick()
{
    m_session.PreReleases().Show = m_cbShowPreReleases->isChecked();
}

} // namespace zorvane::ui
