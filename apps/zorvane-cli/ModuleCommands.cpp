/*
 * Lists, plans and installs modules for the command line. Each command builds its own
 * ModuleCatalogue and loads it with or without a date, and ReportModuleLoad turns the load's
 * result into a message and an exit status. Only kDone goes on to the rows: ListModules prints
 * them, while UpdateModules gives the loaded catalogue to a ModuleInstaller. PlanModules sorts the
 * rows into packages and refusals instead and keeps the load result for its caller to report.
 */
#include "ModuleCommands.h"

#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "JsonOutput.h"
#include "Outcomes.h"

#include "modules/ModuleCatalogue.h"
#include "modules/ModuleInstaller.h"
#include "modules/ModuleView.h"
#include "package/PackagePipeline.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace zorvane::cli {

namespace {

// An empty date asks for the undated list. The kDone it gives also covers an offer without
// modules, so callers must cope with no rows.
int LoadModules(CommandContext& context, ModuleCatalogue& catalogue, const std::string& date)
{
    return ReportModuleLoad(context,
                            date.empty() ? catalogue.LoadModuleList() : catalogue.LoadModuleListByDate(date));
}

// Takes the cell text as a callable, so that the title line and the rows share one column order
// and both leave out the key.
template <typename CellText> void PrintRow(const CellText& cell)
{
    std::string line;
    for (int column = 0; column < ModuleEntry::kColumnCount; ++column) {
        if (column == ModuleEntry::KeyColumn)
            continue;
        // This tests the column number, not whether a cell was written. It works as long as the
        // key is not column 0; otherwise each line would start with a tab.
        if (column > 0)
            line += '\t';
        line += cell(column);
    }
    std::cout << line << std::endl;
}

// The grid's rows without the key.
nlohmann::json ModulesDocument(const std::vector<ModuleEntry>& rows)
{
    auto modules = nlohmann::json::array();
    for (const auto& row : rows) {
        auto older = nlohmann::json::array();
        // Splits at semicolons and drops empty parts, so "3;;2" gives 3 and 2. Without a further
        // semicolon find returns npos, which std::min cuts down to the length; the last part is
        // then taken and start moves past the end, which stops the loop.
        for (size_t start = 0; start < row.OlderReleases.size();) {
            const size_t end = std::min(row.OlderReleases.find(';', start), row.OlderReleases.size());
            if (end > start)
                older.push_back(row.OlderReleases.substr(start, end - start));
            start = end + 1;
        }
        modules.push_back({
            {"name", row.Name},
            {"date", row.Date},
            {"type", row.Type},
            {"release", row.Release},
            {"older_releases", std::move(older)},
            {"installed",
             row.Installed == ModuleEntry::kNotInstalled ? nlohmann::json() : nlohmann::json(row.Installed)},
            {"mark", row.Mark},
            {"location", row.Location},
            {"kind", row.FileOrFolder},
        });
    }
    return modules;
}

} // namespace

int ReportModuleLoad(CommandContext& context, const ModuleCatalogue::Loaded& loaded)
{
    switch (loaded.Result) {
    case ModuleCatalogue::LoadResult::Listed:
        return kDone;
    case ModuleCatalogue::LoadResult::PhpFolderNotParked:
        return kRefused; // the message has been shown
    case ModuleCatalogue::LoadResult::NoAccount:
        std::cout << "No account is logged on" << std::endl;
        return kRefused;
    case ModuleCatalogue::LoadResult::Unanswered:
        return ReportUnreachable(loaded.Failure, context.Prompter);
    case ModuleCatalogue::LoadResult::NothingOffered:
        // An empty offer is no error: after this line the caller goes on and prints its title line
        // or an empty list.
        std::cout << "No modules offered" << std::endl;
        return kDone;
    }
    return kTrouble;
}

int ListModules(CommandContext& context, const CommandArgs& args)
{
    ConsoleDownloadView lines;
    NoModuleWindow noWindow;
    ModuleCatalogue catalogue(context.Session, context.Dm, context.Prompter, lines, noWindow);
    const int loaded = LoadModules(context, catalogue, args.Date);
    if (loaded != kDone)
        return loaded;
    if (args.Json) {
        PrintJson({{"modules", ModulesDocument(catalogue.Rows())}});
        return kDone;
    }
    PrintRow(
        [](int column) { return std::string(ModuleEntry::Columns()[static_cast<size_t>(column)].Title); });
    for (const auto& row : catalogue.Rows())
        PrintRow([&row](int column) { return row.Cell(column); });
    return kDone;
}

ModulePlan PlanModules(CommandContext& context, const std::string& date)
{
    // The catalogue ends with this function, so the plan has to hold its own names and versions.
    // The load result is stored, not reported, which leaves the message to the caller.
    ConsoleDownloadView lines;
    NoModuleWindow noWindow;
    ModuleCatalogue catalogue(context.Session, context.Dm, context.Prompter, lines, noWindow);
    using PhpFolder = ModuleCatalogue::PhpFolder;
    ModulePlan plan;
    plan.Load = date.empty() ? catalogue.LoadModuleList(PhpFolder::Leave)
                             : catalogue.LoadModuleListByDate(date, PhpFolder::Leave);
    // The rows InstallMarked would take, in its order.
    for (const auto& row : catalogue.Rows()) {
        // Tested first, so a row that is both untrusted and installable is listed as refused and
        // not among the packages. A row that is neither appears nowhere in the plan.
        if (row.Untrusted)
            plan.Refused.push_back(row.Name);
        else if (row.IsInstallable())
            plan.Packages.push_back(
                {PlannedPackage::Kind::Module, row.Name,
                 row.Installed == ModuleEntry::kNotInstalled ? std::nullopt : std::optional(row.Installed),
                 row.Release, row.ArchiveSize});
    }
    return plan;
}

namespace {

int PlanUpdate(CommandContext& context, const CommandArgs& args)
{
    const ModulePlan plan = PlanModules(context, args.Date);
    // The plan is already built here, but its lists mean something only after a load that gave
    // kDone.
    if (const int loaded = ReportModuleLoad(context, plan.Load); loaded != kDone)
        return loaded;
    if (args.Json) {
        PrintJson({{"dry_run", true},
                   {"modules", PlanDocument(plan.Packages, PlannedPackage::Kind::Module)},
                   {"refused", plan.Refused}});
        return kDone;
    }
    PrintPlan(plan.Packages);
    for (const auto& name : plan.Refused)
        std::cout << "refused\t" << name << "\tnot signed by a trusted key" << std::endl;
    return kDone;
}

} // namespace

int UpdateModules(CommandContext& context, const CommandArgs& args)
{
    // Has to come before the catalogue is loaded below, since that load does not ask for the PHP
    // folder to be left alone.
    if (args.DryRun)
        return PlanUpdate(context, args);
    ConsoleDownloadView lines;
    NoModuleWindow noWindow; // the exit status reports an end of the application
    ModuleCatalogue catalogue(context.Session, context.Dm, context.Prompter, lines, noWindow);
    const int loaded = LoadModules(context, catalogue, args.Date);
    if (loaded != kDone)
        return loaded;
    PackagePipeline pipeline(context.Dm, context.Session.Settings(), lines, context.Session.Log(),
                             context.Prompter, Downloader::LogStyle::Module);
    // The process list is passed as a function, so the installer can ask for it when it needs it
    // instead of getting a list taken here.
    ModuleInstaller installer(context.Session, context.Dm.Hosts(), context.Prompter, pipeline.Transfer(),
                              noWindow, [&context] { return context.Processes.ListIdeProcesses(); });
    const auto outcome = installer.InstallMarked(catalogue);
    for (const auto& name : outcome.Installed)
        std::cout << "installed\t" << name << std::endl;
    for (const auto& name : outcome.Failed)
        std::cout << "failed\t" << name << std::endl;
    for (const auto& name : outcome.Untrusted)
        std::cout << "refused\t" << name << "\tnot signed by a trusted key" << std::endl;
    // A running IDE or a single failed module outranks refused signatures. Two installed, none
    // failed and one untrusted gives kUntrusted; one more that failed makes it kRefused.
    if (outcome.IdeRunning || !outcome.Failed.empty())
        return kRefused;
    return outcome.Untrusted.empty() ? kDone : kUntrusted;
}

} // namespace zorvane::cli
