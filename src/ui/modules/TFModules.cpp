/*
 * Builds the window that lists modules and installs the marked ones, leaving the decisions to
 * m_catalogue and m_installer. The window hands itself to both as their ModuleView, so rows,
 * status text and the date come back through ShowRows, ShowStatus and ShowDate. A tick in the grid
 * travels the other way: SGVersionsItemChanged writes it into the catalogue, and the catalogue is
 * what InstallMarked is given. Loads and installs started by the user go through RunBusy, which
 * shares m_busy with reject(). The widgets must exist before the first load, so the constructor
 * calls BuildLayout before FormCreate.
 */
#include "ui/modules/TFModules.h"

#include "client/TDM.h"
#include "package/SignatureCheck.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"
#include "ui/widgets/GuardedHandler.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/Styles.h"
#include "ui/widgets/TestPage.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDate>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QToolButton>

namespace zorvane::ui {

// The pipeline, catalogue and installer are given m_prompter and m_download, so those two must be
// constructed first. That follows from the order of declaration in the class, not from the order
// written here. The process lambda holds a reference to processes, which must therefore outlive
// the window.
TFModules::TFModules(InstallerSession& session, TDM& dm, Prompter& prompter, ProcessControl& processes,
                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_session(session), m_prompter(prompter, this),
      m_pipeline(dm, session.Settings(), m_download, session.Log(), m_prompter, Downloader::LogStyle::Module),
      m_catalogue(session, dm, m_prompter, m_download, *this),
      m_installer(session, dm.Hosts(), m_prompter, m_pipeline.Transfer(), *this,
                  [&processes] { return processes.ListIdeProcesses(); })
{
    setObjectName("FModules");
    setWindowTitle("Incremental updates");
    BuildLayout();
    FitOnScreen(this);
    // Must follow BuildLayout: the load can call back into ShowRows and ShowStatus, which use the
    // grid and the status label without a null check. Virtual calls made during construction reach
    // the versions of this class, not those of a class derived from it.
    RunGuarded(this, [this] { FormCreate(); });
}

// Members go in reverse order of declaration, so the installer and the catalogue are gone before
// the pipeline, m_download and the prompter they were given. The child widgets are deleted after
// that, by the QWidget base.
TFModules::~TFModules() = default;

void TFModules::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Opened in the middle of another window's work, it would otherwise open behind that window.
    raise();
    activateWindow();
}

void TFModules::BuildLayout()
{
    setFixedSize(900, 600);

    m_PC = new QTabWidget(this);
    m_PC->setObjectName("PC");
    m_PC->setGeometry(0, 0, 900, 578);
    // Created without a parent, since addTab hands the page to the tab widget, which then owns it.
    m_TSIDE = new QWidget;
    m_TSIDE->setObjectName("TSIDE");
    m_PC->addTab(m_TSIDE, "Zorvane IDE");
    m_TSTest = new QWidget;
    m_TSTest->setObjectName("TSTest");
    m_PC->addTab(m_TSTest, "*");

    // These three builders put their widgets on m_TSIDE, so that page must exist by now.
    BuildGrid();
    BuildDownloadArea();
    BuildActionColumn();

    m_M = new QPlainTextEdit(m_TSIDE);
    m_M->setObjectName("M");
    m_M->setReadOnly(true);
    m_M->setGeometry(6, 346, 884, 198);
    // The labels and bars come from BuildDownloadArea. Filled in any earlier, m_download would
    // take null pointers and have nothing to show progress in.
    m_download.Memo = m_M;
    m_download.Received = m_lblMsg;
    m_download.Total = m_lblTotal;
    m_download.Parts = m_PBDownload;
    m_download.Steps = m_ProgBar;

    BuildTestPage();

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName("SBBar");
    statusBar->setGeometry(0, 580, 900, 20);
    m_SB = new QLabel(statusBar);
    m_SB->setObjectName("SB");
    m_SB->setGeometry(0, 0, 500, 20);
}

// The mark buttons, the date of a load by date and the grid.
void TFModules::BuildGrid()
{
    m_ToolButton1 = new QToolButton(m_TSIDE);
    m_ToolButton1->setObjectName("ToolButton1");
    m_ToolButton1->setText("Set all");
    m_ToolButton1->setToolTip("Set all checkboxes");
    m_ToolButton1->setGeometry(6, 4, 70, 24);
    connect(m_ToolButton1, &QToolButton::clicked, this, &TFModules::ToolButton1Click);
    m_ToolButton2 = new QToolButton(m_TSIDE);
    m_ToolButton2->setObjectName("ToolButton2");
    m_ToolButton2->setText("Clear all");
    m_ToolButton2->setToolTip("Clear all checkboxes");
    m_ToolButton2->setGeometry(80, 4, 70, 24);
    connect(m_ToolButton2, &QToolButton::clicked, this, &TFModules::ToolButton2Click);
    m_lblDate = new QLabel(m_TSIDE);
    m_lblDate->setObjectName("lblDate");
    m_lblDate->setGeometry(160, 4, 200, 24);

    const auto& columns = ModuleEntry::Columns();
    m_SGVersions = new QTableWidget(0, ModuleEntry::kColumnCount, m_TSIDE);
    m_SGVersions->setObjectName("SGVersions");
    m_SGVersions->setGeometry(6, 34, 680, 250);
    QStringList titles;
    for (const auto& column : columns)
        titles << column.Title;
    m_SGVersions->setHorizontalHeaderLabels(titles);
    // Comes after the titles are set, because the widths are widened to fit them.
    SizeColumns();
    m_SGVersions->verticalHeader()->setVisible(false);
    m_SGVersions->verticalHeader()->setDefaultSectionSize(18);
    m_SGVersions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_SGVersions->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the check boxes of the first column change; a click toggles them at once.
    m_SGVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_SGVersions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // itemChanged also fires when the program itself sets an item, not just on a click, so
    // ShowRows has to raise m_filling while it works.
    connect(m_SGVersions, &QTableWidget::itemChanged, this, &TFModules::SGVersionsItemChanged);
}

void TFModules::BuildDownloadArea()
{
    auto* downloadLabel = new QLabel("download", m_TSIDE);
    downloadLabel->setGeometry(6, 290, 60, 18);
    m_lblMsg = new QLabel("0", m_TSIDE);
    m_lblMsg->setObjectName("lblMsg");
    m_lblMsg->setGeometry(70, 290, 110, 18);
    m_lblTotal = new QLabel(m_TSIDE);
    m_lblTotal->setObjectName("lblTotal");
    m_lblTotal->setGeometry(180, 290, 250, 18);
    m_PBDownload = new QProgressBar(m_TSIDE);
    m_PBDownload->setObjectName("PBDownload");
    m_PBDownload->setGeometry(6, 310, 680, 12);
    m_PBDownload->setTextVisible(false);
    m_PBDownload->setValue(0);
    m_ProgBar = new QProgressBar(m_TSIDE);
    m_ProgBar->setObjectName("ProgBar");
    m_ProgBar->setGeometry(6, 326, 680, 12);
    m_ProgBar->setTextVisible(false);
    m_ProgBar->setRange(0, 100);
    m_ProgBar->setValue(0);
}

// The calendar of a load by date, "Refresh" and "Install".
void TFModules::BuildActionColumn()
{
    auto* calendarTitle = new QLabel("Install to date:", m_TSIDE);
    calendarTitle->setGeometry(694, 4, 196, 18);
    m_bbCal = new QCalendarWidget(m_TSIDE);
    m_bbCal->setObjectName("bbCal");
    m_bbCal->setGeometry(694, 24, 196, 170);
    m_bbCal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Three-letter day names in a smaller type: full ones are clipped to "..." in this width.
    QTextCharFormat dayNames = m_bbCal->headerTextFormat();
    // QFontInfo gives the size really in use, even where the font was set in pixels and QFont
    // would report -1. A 9 point font gives 7 point day names; a 7 point font would give 5 and is
    // held at 6.
    dayNames.setFontPointSize(std::max(6.0, QFontInfo(m_bbCal->font()).pointSizeF() - 2.0));
    m_bbCal->setHeaderTextFormat(dayNames);
    // Fires when the selected day changes, so clicking the day that is already selected starts no
    // load. The calendar begins with today selected.
    connect(m_bbCal, &QCalendarWidget::selectionChanged, this, &TFModules::bbCalDayChanged);

    m_bbRefresh = new QPushButton("Refresh", m_TSIDE);
    m_bbRefresh->setObjectName("bbRefresh");
    m_bbRefresh->setToolTip("Refresh current update status");
    m_bbRefresh->setIcon(MakeIcon(IconKind::Refresh));
    m_bbRefresh->setGeometry(694, 204, 196, 36);
    MakeGradientButton(m_bbRefresh);
    connect(m_bbRefresh, &QPushButton::clicked, this, &TFModules::bbRefreshClick);
    m_bbUpgrade = new QPushButton("Install", m_TSIDE);
    m_bbUpgrade->setObjectName("bbUpgrade");
    m_bbUpgrade->setIcon(MakeIcon(IconKind::Install));
    m_bbUpgrade->setGeometry(694, 248, 196, 36);
    MakeGradientButton(m_bbUpgrade);
    connect(m_bbUpgrade, &QPushButton::clicked, this, &TFModules::bbUpgradeClick);
}

// "*": pre-releases for testing.
void TFModules::BuildTestPage()
{
    const TestPage controls = TestPage::Build(m_TSTest);
    m_cbShowPreReleases = controls.ShowPreReleases;
    m_bbInstall1 = controls.Refresh;
    // clicked is emitted for the user's action but not for setChecked, so TickPreRelease can tick
    // the box without running this handler.
    connect(m_cbShowPreReleases, &QCheckBox::clicked, this, &TFModules::cbShowPreReleasesClick);
    connect(m_bbInstall1, &QPushButton::clicked, this, &TFModules::bbInstall1Click);
}

void TFModules::SetIdeCheck(ModuleInstaller::IdeCheck check)
{
    m_installer.SetIdeCheck(std::move(check));
}

// The first load calls the catalogue directly instead of through RunBusy: it runs in the
// constructor, before the window is on screen and its buttons can be pressed.
void TFModules::FormCreate()
{
    m_catalogue.LoadModuleList();
}

// Rebuilds the whole grid from the rows given; an empty list empties it. Grid row n shows rows[n],
// and SGVersionsItemChanged passes that same number back to the catalogue, so the grid must not be
// sorted or reordered on its own.
void TFModules::ShowRows(const std::vector<ModuleEntry>& rows)
{
    // setItem emits itemChanged. Without this flag, filling the mark column would be taken for the
    // user's ticks and written back to the catalogue in the middle of the fill.
    m_filling = true;
    m_SGVersions->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const ModuleEntry& entry = rows[static_cast<size_t>(row)];
        auto* mark = new QTableWidgetItem;
        // A row that cannot be chosen gets a text instead of a check state, so no box is drawn,
        // and it lacks ItemIsUserCheckable. Its tooltip gives the reason; with 2.3 installed, an
        // old row says "Older than the installed 2.3 and not signed later".
        if (!entry.IsChoosable()) {
            // Shown, never ticked: a trusted key did not sign it, or it is an old row served again.
            mark->setText(QString::fromStdString(entry.Mark));
            mark->setToolTip(QString::fromStdString(
                entry.Untrusted ? SignatureCheck::ModuleRefusal(entry.Name)
                                : "Older than the installed " + entry.Installed + " and not signed later"));
            mark->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        } else {
            mark->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            mark->setCheckState(entry.IsMarked() ? Qt::Checked : Qt::Unchecked);
        }
        // The table takes ownership of the item and deletes the one that was in this cell before.
        m_SGVersions->setItem(row, ModuleEntry::MarkColumn, mark);
        // Starts at 1 because the mark has its own item above. This relies on MarkColumn being 0;
        // otherwise the loop would replace the check box with plain text.
        for (int column = 1; column < ModuleEntry::kColumnCount; ++column) {
            // The key is kept by the catalogue, never put on screen.
            const QString text =
                column == ModuleEntry::KeyColumn ? QString() : QString::fromStdString(entry.Cell(column));
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_SGVersions->setItem(row, column, item);
        }
    }
    m_filling = false;
    SizeColumns();
}

void TFModules::SizeColumns()
{
    const auto& columns = ModuleEntry::Columns();
    for (int column = 0; column < ModuleEntry::kColumnCount; ++column) {
        // Starts from the width in the column table on each call, so widening left from an earlier
        // call does not add up. A width of 0 marks a column that is kept in the grid but hidden.
        const int width = columns[static_cast<size_t>(column)].Width;
        m_SGVersions->setColumnWidth(column, width);
        m_SGVersions->setColumnHidden(column, width == 0);
    }
    WidenColumnsToTitles(m_SGVersions);
    FitColumnsToWidth(m_SGVersions);
}

void TFModules::SGVersionsItemChanged(QTableWidgetItem* item)
{
    // Lets through nothing but a change in the mark column made outside ShowRows.
    if (m_filling || item == nullptr || item->column() != ModuleEntry::MarkColumn)
        return;
    m_catalogue.SetMark(static_cast<size_t>(item->row()), item->checkState() == Qt::Checked);
}

void TFModules::ShowStatus(const std::string& text)
{
    m_SB->setText(QString::fromStdString(text));
}

void TFModules::ShowDate(const std::string& date)
{
    m_lblDate->setText(QString::fromStdString(date));
}

void TFModules::TickPreRelease()
{
    m_cbShowPreReleases->setChecked(true);
}

void TFModules::ShowFirstPage()
{
    // Page 0 is m_TSIDE, the first one added in BuildLayout.
    m_PC->setCurrentIndex(0);
}

void TFModules::EndApplication()
{
    // The window's opener ends the application once the window has closed.
    m_endRequested = true;
    done(QDialog::Rejected);
}

void TFModules::reject()
{
    // QDialog sends both Escape and the close button through reject(), so this one test covers
    // them. A close refused here is dropped, not carried out later.
    if (!m_busy)
        QDialog::reject();
}

void TFModules::RunBusy(const std::function<void()>& handler)
{
    // The namespace must be written out, since the member of the same name hides the free
    // function. The grid is in the list so that marks cannot be changed by hand while an install
    // works from them.
    ui::RunBusy(this, m_busy,
                {m_bbUpgrade, m_bbRefresh, m_bbInstall1, m_bbCal, m_ToolButton1, m_ToolButton2, m_SGVersions,
                 m_cbShowPreReleases},
                handler);
}

void TFModules::LoadModuleList()
{
    RunBusy([this] { m_catalogue.LoadModuleList(); });
}

void TFModules::LoadModuleListByDate()
{
    RunBusy([this] {
        // Month and day are padded to two digits, so 5 March ends in "03-05".
        m_catalogue.LoadModuleListByDate(m_bbCal->selectedDate().toString("yyyy-MM-dd").toStdString());
    });
}

void TFModules::bbCalDayChanged()
{
    LoadModuleListByDate();
}

void TFModules::bbRefreshClick()
{
    // Clearing and loading share one busy run, so no other action of the window can come between
    // them and meet the emptied catalogue.
    RunBusy([this] {
        m_catalogue.ClearRows();
        m_catalogue.LoadModuleList();
    });
}

void TFModules::ToolButton1Click()
{
    // Changes the catalogue and not the boxes, so which rows may be marked is decided there.
    m_catalogue.SetAllMarks(true);
}

void TFModules::ToolButton2Click()
{
    m_catalogue.SetAllMarks(false);
}

void TFModules::cbShowPreReleasesClick()
{
    const bool ticked = m_cbShowPreReleases->isChecked();
    // The session's copy is also what TFVersions reads when it loads its releases, so the choice
    // carries over to that window. The catalogue is told separately.
    m_session.PreReleases().Show = ticked;
    m_catalogue.SetPreReleaseTicked(ticked);
}

void TFModules::bbUpgradeClick()
{
    // The closing message is left out when the IDE was running, because the window is then being
    // ended through EndApplication. It is shown inside the busy run, so the window cannot be
    // closed underneath it.
    RunBusy([this] {
        // The window's own closing words: the command line reports the modules itself.
        if (!m_installer.InstallMarked(m_catalogue).IdeRunning)
            m_prompter.Inform(ModuleInstaller::kDoneId, ModuleInstaller::kDoneText);
    });
}

void TFModules::bbInstall1Click()
{
    bbUpgradeClick();
    ShowFirstPage();
}

} // namespace zorvane::ui
