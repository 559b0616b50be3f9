// libFuzzer target: the settings file "zorvane.ini" as the installer reads it at every start.
// Whatever it holds, reading gives a state that writes and reads back the same.

#include "fuzz/FuzzInput.h"

#include "common/Errors.h"
#include "common/TextFile.h"
#include "shell/EventLog.h"
#include "shell/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane;
    const auto folder = fuzz::ScratchFolder() / "settings";
    fuzz::WriteFile(folder / SettingsFile::kFileName, fuzz::Text(data, size));
    EventLog log(fuzz::ScratchFolder(), nullptr);
    SettingsFile settings(folder, log);
    InstallerState state;
    try {
        settings.ReadSettings(state);
    } catch (const IoError&) {
        return 0;
    }
    // What was read is written in the installer's own form; that form must read back unchanged.
    settings.WriteSettings(state);
    const std::string written = textfile::ReadAll(settings.FilePath());
    InstallerState again;
    settings.ReadSettings(again);
    settings.WriteSettings(again);
    if (textfile::ReadAll(settings.FilePath()) != written)
        __builtin_trap();
    return 0;
}
