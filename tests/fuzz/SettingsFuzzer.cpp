// libFuzzer target: the settings file "zorvane.ini" as the installer reads it at every start.
// Whatever it holds, reading never throws anything but IoError and the file never grows.

#include "fuzz/FuzzInput.h"

#include "common/Errors.h"
#include "common/TextFile.h"
#include "session/EventLog.h"
#include "session/InstallationLayout.h"
#include "session/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane;
    const auto folder = fuzz::ScratchFolder() / "settings";
    fuzz::WriteFile(folder / InstallationLayout::kSettingsFile, fuzz::Text(data, size));
    EventLog log(fuzz::ScratchFolder(), nullptr);
    SettingsFile settings(folder, "", log);
    Settings state;
    try {
        settings.ReadSettings(state);
    } catch (const IoError&) {
        return 0;
    }
    // Read and written again and again, as every start does, the file settles after one round
    // (SimpleIni may tidy blank lines once) and never grows.
    settings.WriteSettings(state);
    std::string previous;
    for (int round = 0; round < 3; ++round) {
        Settings again;
        settings.ReadSettings(again);
        settings.WriteSettings(again);
        const std::string written = textfile::ReadAll(settings.FilePath());
        if (round == 2 && written != previous) {
            fuzz::WriteFile(fuzz::ScratchFolder() / "round-before.ini", previous);
            __builtin_trap();
        }
        previous = written;
    }
    return 0;
}
