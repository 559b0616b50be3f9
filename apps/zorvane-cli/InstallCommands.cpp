#include "InstallCommands.h"

#include "CliPrompter.h"
#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "ModuleCommands.h"
#include "ReleaseCommands.h"

#include "client/TDM.h"
#include "common/Text.h"
#include "install/HttpPartFetcher.h"
#include "install/InstallSequence.h"
#include "install/InstalledVersions.h"
#include "install/ReleaseCatalogue.h"
#include "session/InstallerSession.h"

#include <iostream>
#include <sstream>

namespace zorvane::cli {

namespace {

// The memo's lines are progress, printed as log lines; lights and bars have no place on a terminal.
class ConsoleInstallView : public InstallView
{
public:
    void ShowLine(const std::string& line) override { LogOutput() << line << std::endl; }
    void SetPartProgress(unsigned, unsigned) override {}
    void SetReceivedBytes(std::uint64_t) override {}
    void SetBusy(bool) override {}
    void UnpackStep() override {}
    void Pump() override {}
    void SetComponentLight(ComponentId, LightColour) override {}
    bool IsShown() const override { return false; }
    void SetAvailableVersion(ComponentId, const std::string&) override {}
    void SetReleaseType(const std::string&) override {}
    void ShowComponentsDone() override {}
};

// What did not happen when one of the install questions was answered No.
void ReportStop(const CliPrompter& prompter)
{
    if (prompter.AnsweredNo(InstallSequence::kDataBackQuestionId))
        std::cout << "Installation not completed: the question about restoring the MySQL data was answered "
                     "No; the data is in xampp\\mysql\\datasaved."
                  << std::endl;
    else if (prompter.AnsweredNo(InstallSequence::kDataAsideQuestionId))
        std::cout << "Server stack not installed: the question to go on without moving the MySQL data "
                     "aside was answered No."
                  << std::endl;
    else if (prompter.AnsweredNo(InstallSequence::kBackupQuestionId))
        std::cout << "Nothing installed: the backup question was answered No." << std::endl;
    else
        std::cout << "Installation stopped." << std::endl;
}

std::string ComponentList(const InstallSequence::Choice& choice)
{
    std::string list;
    for (const auto& component : ReleaseComponent::All()) {
        if (!choice.Components[static_cast<size_t>(component.Id)])
            continue;
        list += list.empty() ? "" : ", ";
        list += component.Name;
    }
    return list.empty() ? "no component differed" : list;
}

int InstallChosen(InstallerSession& session, TDM& dm, CliPrompter& prompter, const std::string& releaseId,
                  const std::string& components, const std::function<void()>& runModules)
{
    const auto load = LoadCatalogue(session, dm, prompter);
    if (load.Status >= 0)
        return load.Status;
    const ReleaseEntry* chosen = nullptr;
    for (const auto& row : load.Listing.Rows) {
        if (releaseId.empty() || row.Id == releaseId) {
            chosen = &row;
            break;
        }
    }
    if (chosen == nullptr) {
        std::cerr << (releaseId.empty() ? "No release is offered"
                                        : "Release " + releaseId + " is not offered")
                  << std::endl;
        return kRefused;
    }

    InstallSequence::Choice choice{
        chosen->Id, chosen->Date, chosen->Dispatch, text::ToLowerAscii(chosen->Type), {}};
    if (components.empty()) {
        const auto installed = InstalledVersions::ReadInstalledVersions(
            session.ProgramFolder(), choice.Type,
            {chosen->BinVersion, chosen->CompVersion, chosen->LibVersion, chosen->XamppVersion});
        for (size_t i = 0; i < installed.size(); ++i)
            choice.Components[i] = installed[i].Install;
    } else {
        std::stringstream list(components);
        std::string name;
        while (std::getline(list, name, ',')) {
            bool known = false;
            for (const auto& component : ReleaseComponent::All()) {
                if (text::EqualsIgnoreAsciiCase(text::TrimControl(name), component.Name)) {
                    choice.Components[static_cast<size_t>(component.Id)] = true;
                    known = true;
                }
            }
            if (!known) {
                std::cerr << "Unknown component \"" << name << "\": use bin, comp, lib, xampp" << std::endl;
                return kTrouble;
            }
        }
    }

    ConsoleInstallView view;
    HttpPartFetcher fetcher(dm.NewHttpClient());
    Downloader downloader(view, session.Log(), prompter, fetcher, Downloader::LogStyle::Release);
    const ProcessControl processes(session);
    InstallSequence sequence(session, dm, prompter, processes, downloader, view, runModules);
    switch (sequence.BitBtn1Click(choice)) {
    case InstallSequence::Outcome::Completed:
        std::cout << "Release " << choice.ReleaseId << " installed (" << ComponentList(choice) << ")"
                  << std::endl;
        return kDone;
    case InstallSequence::Outcome::Stopped:
        ReportStop(prompter);
        break;
    case InstallSequence::Outcome::Failed:
        std::cout << "Release " << choice.ReleaseId
                  << " not completely installed: a component could not be installed" << std::endl;
        break;
    case InstallSequence::Outcome::NothingChosen:
    case InstallSequence::Outcome::IdeRunning: // the message has been shown
        break;
    }
    return kRefused;
}

} // namespace

int InstallRelease(CommandContext& context, const CommandArgs& args)
{
    int modulesStatus = kDone;
    const int status =
        InstallChosen(context.Session, context.Dm, context.Prompter, args.ReleaseId, args.Components,
                      [&context, &modulesStatus] { modulesStatus = UpdateModules(context, {}); });
    return status == kDone ? modulesStatus : status;
}

} // namespace zorvane::cli
