#pragma once

#include "platform/ProcessSource.h"
#include "platform/SystemProxy.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// Where a proxy may come from besides the settings: the variables libcurl reads for https
// addresses, and the system's own.
struct ProxyEnvironment
{
    std::string HttpsProxy; // https_proxy, else HTTPS_PROXY
    std::string NoProxy;    // no_proxy, else NO_PROXY
    platform::SystemProxy System;
};

// What the program is started with. Production fills it from the executable and the build;
// tests point it at a temporary installation folder.
struct ProgramContext
{
    std::filesystem::path ProgramFolder;
    std::vector<std::string> Arguments; // without the program name
    bool ShiftHeld = false;
    std::string PrimaryBase;
    std::string MirrorBase;
    std::string CaBundle; // extra CA file to trust, may be empty
    // The public keys whose signatures releases and modules must carry, comma-separated; empty:
    // none required.
    std::string TrustedKeys;
    ProxyEnvironment Proxy; // tests leave it empty: no proxy unless they give one
    // The processes and ports the installer sees; the system's when not set.
    const platform::ProcessSource* Processes = nullptr;

    const platform::ProcessSource& ProcessList() const
    {
        return Processes != nullptr ? *Processes : platform::ProcessSource::System();
    }

    // Base addresses, CA file and trusted keys from the build settings, overridden by
    // ZORVANE_PRIMARY_BASE, ZORVANE_MIRROR_BASE, ZORVANE_CA_BUNDLE and ZORVANE_TRUSTED_KEYS; the
    // proxy variables and the system's proxy. The only place that reads the environment. Throws
    // ZorvaneError, naming the variable, for a base address that IsServiceBase refuses or a key
    // list that IsKeyList refuses, or a ZORVANE_TRUSTED_KEYS that is set but names no key.
    static ProgramContext FromEnvironment(const std::filesystem::path& programFolder,
                                          std::vector<std::string> arguments, bool shiftHeld);
    // "https://" + host + optional ":" + port + "/" + optional folders each ending in "/": every
    // command and download address is this text with more appended, so nothing else is taken.
    static bool IsServiceBase(std::string_view address);
    // Entries of 64 hex digits separated by commas, blanks around them; empty entries ignored.
    static bool IsKeyList(std::string_view keys);
    // A key list with at least one key in it.
    static bool HoldsKey(std::string_view keys);
};

// The installer's own version texts.
inline constexpr const char* kInstallerVersionText = "V 9.4.L";
inline constexpr const char* kIdeVersionArgument = "/ver-9.4";

} // namespace zorvane
