#include "ModuleCommands.h"

#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "Outcomes.h"

#include "modules/ModuleCatalogue.h"
#include "modules/ModuleInstaller.h"
#include "modules/ModuleView.h"
#include "package/PackagePipeline.h"

#include <iostream>

namespace zorvane::cli {

namespace {

int LoadModules(CommandContext& context, ModuleCatalogue& catalogue, const std::string& date)
{
    return ReportModuleLoad(context,
                            date.empty() ? catalogue.LoadModuleList() : catalogue.LoadModuleListByDate(date));
}

template <typename CellText> void PrintRow(const CellText& cell)
{
    std::string line;
    for (int column = 0; column < ModuleEntry::kColumnCount; ++column) {
        if (column == ModuleEntry::KeyColumn)
            continue;
        if (column > 0)
            line += '\t';
        line += cell(column);
    }
    std::cout << line << std::endl;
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
    PrintRow(
        [](int column) { return std::string(ModuleEntry::Columns()[static_cast<size_t>(column)].Title); });
    for (const auto& row : catalogue.Rows())
        PrintRow([&row](int column) { return row.Cell(column); });
    return kDone;
}

int UpdateModules(CommandContext& context, const CommandArgs& args)
{
    ConsoleDownloadView lines;
    NoModuleWindow noWindow; // the exit status reports an end of the application
    ModuleCatalogue catalogue(context.Session, context.Dm, context.Prompter, lines, noWindow);
    const int loaded = LoadModules(context, catalogue, args.Date);
    if (loaded != kDone)
        return loaded;
    PackagePipeline pipeline(context.Dm, context.Session.Settings(), lines, context.Session.Log(),
                             context.Prompter, Downloader::LogStyle::Module);
    ModuleInstaller installer(context.Session, context.Dm.Hosts(), context.Prompter, pipeline.Transfer(),
                              noWindow, [&context] { return context.Processes.ListIdeProcesses(); });
    const auto outcome = installer.InstallMarked(catalogue);
    for (const auto& name : outcome.Installed)
        std::cout << "installed\t" << name << std::endl;
    for (const auto& name : outcome.Failed)
        std::cout << "failed\t" << name << std::endl;
    for (const auto& name : outcome.Untrusted)
        std::cout << "refused\t" << name << "\tnot signed by a trusted key" << std::endl;
    if (outcome.IdeRunning || !outcome.Failed.empty())
        return kRefused;
    return outcome.Untrusted.empty() ? kDone : kUntrusted;
}

} // namespace zorvane::cli
