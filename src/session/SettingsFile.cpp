/*
 * Maps the Settings fields to the keys of an INI file and back, using SimpleIni. Reading fills in
 * defaults and logs numbers it cannot accept. Writing loads the current file first, lays the
 * fields over it, formats the result in memory and then replaces the file by renaming a temporary
 * one. Both directions load through LoadExisting, so a missing file acts as an empty one and
 * damaged section headers are treated alike.
 */
#include "session/SettingsFile.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "common/TextFile.h"
#include "session/InstallationLayout.h"

#include <SimpleIni.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>

namespace zorvane {

namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kFolders = "Folders";
constexpr const char* kVersion = "Version";
// The text starts with ";" because SimpleIni expects a comment passed to it to bring its own
// comment character.
constexpr const char* kProxyComment =
    "; proxy for the service: http://[user:password@]host:port, or none; empty: https_proxy or the system's";

std::string Get(const CSimpleIniA& ini, const char* section, const char* key, const char* fallback = "")
{
    // The fallback serves only a missing key; a key that is present but empty gives an empty text.
    const char* value = ini.GetValue(section, key, nullptr);
    return value != nullptr ? std::string(value) : std::string(fallback);
}

std::string GetOrDefaultWhenEmpty(const CSimpleIniA& ini, const char* section, const char* key,
                                  const std::string& fallback)
{
    std::string value = Get(ini, section, key);
    // Unlike Get, an empty value also takes the fallback: "port=" reads as "8010", just like a
    // missing line.
    return value.empty() ? fallback : value;
}

// Only the exact lower-case "n" switches a flag off.
bool ReadYesFlag(const CSimpleIniA& ini, const char* key)
{
    // A missing key reads as "y", and values such as "N" or "no" leave the flag on too.
    return Get(ini, kGeneral, key, "y") != "n";
}

// 1 to kMaxPackageMegabytes; nothing when the text is anything else.
std::optional<std::uint64_t> ReadMaxPackageMegabytes(const std::string& text)
{
    const auto value = text::ParseDecimal(text);
    if (!value || *value < 1 || *value > SettingsFile::kMaxPackageMegabytes)
        return std::nullopt;
    return value;
}

// 1 to kMaxDownloadConnections; nothing when the text is anything else.
std::optional<unsigned> ReadConnections(const std::string& text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "8 " or "8x" leaves end short, an empty text or "-1" is
    // an error, and too large a number is reported as out of range.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > SettingsFile::kMaxDownloadConnections)
        return std::nullopt;
    return value;
}

void Set(CSimpleIniA& ini, const char* section, const char* key, const std::string& value)
{
    // SimpleIni reports failures as negative codes; inserting and updating both give positive
    // ones.
    if (ini.SetValue(section, key, value.c_str()) < 0)
        throw IoError(std::string("Cannot store the setting ") + key);
}

std::string ToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a bare LF gets a CR, so existing CR LF pairs stay as they are: "a\r\nb\n" becomes
        // "a\r\nb\r\n". The test for i == 0 keeps the look back inside the text.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// SimpleIni reads a section header without its "]" across the line break and writes the name
// back as two lines, so such a file grew a line at every start. Read as a comment, it stays.
std::string WithBrokenHeadersAsComments(const std::string& content)
{
    std::string out;
    out.reserve(content.size());
    size_t start = 0;
    while (start < content.size()) {
        // SimpleIni ends a line at a CR as well as at an LF.
        const size_t lineEnd = std::min(content.find_first_of("\r\n", start), content.size());
        const std::string_view line(content.data() + start, lineEnd - start);
        const size_t first = line.find_first_not_of(" \t");
        // "[General" becomes ";[General", while "[General]" is left alone. Keys below a header
        // turned into a comment then belong to the section before it.
        if (first != std::string_view::npos && line[first] == '[' &&
            line.find(']', first) == std::string_view::npos)
            out += ';';
        out.append(line);
        const size_t next = content.find_first_not_of("\r\n", lineEnd);
        const size_t breakEnd = next == std::string::npos ? content.size() : next;
        // The whole run of line breaks, blank lines included, is copied unchanged, and start moves
        // past it, so each round advances.
        out.append(content, lineEnd, breakEnd - lineEnd);
        start = breakEnd;
    }
    return out;
}

void LoadExisting(CSimpleIniA& ini, const std::filesystem::path& file)
{
    std::error_code ec;
    // Without a file the INI object stays empty and the caller goes on: reading then yields
    // defaults, writing creates the file.
    if (!std::filesystem::exists(file, ec))
        return;
    const std::string content = WithBrokenHeadersAsComments(textfile::ReadAll(file));
    if (ini.LoadData(content) < 0)
        throw IoError("Cannot read the settings file \"" + paths::ToUtf8(file) + "\"");
}

} // namespace

// m_file is built from m_folder, so m_folder must be declared first in the class: members are
// initialised in the order of their declaration.
SettingsFile::SettingsFile(std::filesystem::path settingsFolder, std::string installDir, EventLog& log)
    : m_folder(std::move(settingsFolder)), m_file(m_folder / InstallationLayout::kSettingsFile),
      m_installDir(std::move(installDir)), m_log(log)
{}

void SettingsFile::ReadSettings(Settings& settings) const
{
    CSimpleIniA ini;
    ini.SetSpaces(false);
    LoadExisting(ini, m_file);

    settings.UseLocalMySql = ReadYesFlag(ini, "zorvmysql");
    settings.ExternalEnv = ReadYesFlag(ini, "externalenv");

    settings.AccountEmail = Get(ini, kGeneral, "email");
    settings.AccountPassword = Get(ini, kGeneral, "inline");

    settings.WebPort = GetOrDefaultWhenEmpty(ini, kGeneral, "port", "8010");
    settings.DebugPort = GetOrDefaultWhenEmpty(ini, kGeneral, "xdbgport", "9000");
    // The writer stores the port under "mysqlport"; only "zorvmysqlport" is read back.
    settings.MySqlPort = GetOrDefaultWhenEmpty(ini, kGeneral, "zorvmysqlport", "3307");

    settings.WebServer = Get(ini, kGeneral, "webserver");
    settings.PhpExe = Get(ini, kGeneral, "phpexe");
    settings.ParkedPhpFolder = Get(ini, kGeneral, "phpver");
    // CSimpleIniA ignores the letter case of keys, so this finds the "rootdir" that WriteSettings
    // stores.
    settings.WebRoot = Get(ini, kFolders, "rootDir");

    settings.InstalledVersion = Get(ini, kVersion, "version");
    settings.InstalledVersionDate = Get(ini, kVersion, "verdate");
    settings.VersionSequence = Get(ini, kGeneral, "verseq");
    const std::string connections = Get(ini, kGeneral, "downloadconnections");
    const auto readConnections = ReadConnections(connections);
    // A missing or refused value gives the default of a fresh Settings, not what the passed object
    // held before. Only a refused text is logged; a missing or empty one is normal.
    settings.DownloadConnections = readConnections.value_or(Settings{}.DownloadConnections);
    if (!readConnections && !connections.empty())
        m_log.LogLine("msg", "downloadconnections=" + connections + " is not a number from 1 to " +
                                 std::to_string(kMaxDownloadConnections) + ": using " +
                                 std::to_string(settings.DownloadConnections));
    const std::string maxPackage = Get(ini, kGeneral, "maxpackagemb");
    // Megabytes become bytes by the shift: 2 gives 2097152. Without a usable value the field keeps
    // what the caller passed in, and the log line shifts it back to megabytes.
    if (const auto megabytes = ReadMaxPackageMegabytes(maxPackage))
        settings.MaxPackageBytes = *megabytes << 20;
    else if (!maxPackage.empty())
        m_log.LogLine("msg", "maxpackagemb=" + maxPackage + " is not a number from 1 to " +
                                 std::to_string(kMaxPackageMegabytes) + ": using " +
                                 std::to_string(settings.MaxPackageBytes >> 20));
    settings.VersionCheck = Get(ini, kVersion, "versioncheck", "Y");

    // The folder name is appended directly, so the install folder must already end in a separator.
    settings.TempDir =
        GetOrDefaultWhenEmpty(ini, kFolders, "phpoutput", m_installDir + InstallationLayout::kTempFolder);
    settings.ProjectsDir = Get(ini, kFolders, "projects");

    settings.UserDispatch = Get(ini, kVersion, "userdispatch");
    settings.Proxy = Get(ini, kGeneral, "proxy");
}

// Apart from the file itself, this also makes the temp folder if it is missing. Throws IoError
// when a setting cannot be stored or the file cannot be written or replaced.
void SettingsFile::WriteSettings(const Settings& settings) const
{
    m_log.LogLine("msg", "writing inifile on " + paths::ToUtf8(m_file));

    CSimpleIniA ini;
    ini.SetSpaces(false);
    // Starting from the current content keeps keys that are not set below, such as "maxpackagemb",
    // which would otherwise be lost at each write.
    LoadExisting(ini, m_file);

    Set(ini, kGeneral, "zorvxampp", "y");
    Set(ini, kGeneral, "zorvmysql", settings.UseLocalMySql ? "y" : "n");
    Set(ini, kGeneral, "externalenv", settings.ExternalEnv ? "y" : "n");
    // These two keys are emptied on each write, whatever the file held.
    Set(ini, kFolders, "zorvaneroot", "");
    Set(ini, kFolders, "phpbin", "");
    Set(ini, kFolders, "phpoutput", settings.TempDir);

    std::error_code ec;
    // With ec the test does not throw; a folder that cannot be examined is treated as missing.
    if (!std::filesystem::is_directory(paths::FromUtf8(settings.TempDir), ec)) {
        m_log.LogLine("md 2", settings.TempDir);
        m_log.CreateFolder(settings.TempDir);
    }

    Set(ini, kFolders, "projects", settings.ProjectsDir);
    Set(ini, kGeneral, "email", settings.AccountEmail);
    Set(ini, kGeneral, "inline", settings.AccountPassword);
    Set(ini, kGeneral, "port", settings.WebPort);
    Set(ini, kGeneral, "xdbgport", settings.DebugPort);
    Set(ini, kGeneral, "mysqlport", settings.MySqlPort);
    Set(ini, kGeneral, "webserver", settings.WebServer);
    Set(ini, kGeneral, "phpexe", settings.PhpExe);
    Set(ini, kGeneral, "phpver", settings.ParkedPhpFolder);
    // The web root is stored twice, here and as "rootdir" in Folders; ReadSettings takes it from
    // Folders.
    Set(ini, kGeneral, "phpwebroot", settings.WebRoot);
    Set(ini, kFolders, "rootdir", settings.WebRoot);
    Set(ini, kVersion, "version", settings.InstalledVersion);
    Set(ini, kVersion, "verdate", settings.InstalledVersionDate);
    Set(ini, kGeneral, "verseq", settings.VersionSequence);
    // Calls SetValue directly because Set has no parameter for the comment that goes with the key.
    if (ini.SetValue(kGeneral, "proxy", settings.Proxy.c_str(), kProxyComment) < 0)
        throw IoError("Cannot store the setting proxy");
    Set(ini, kGeneral, "downloadconnections", std::to_string(settings.DownloadConnections));
    Set(ini, kVersion, "versioncheck", settings.VersionCheck);
    Set(ini, kVersion, "userdispatch", settings.UserDispatch);

    std::string content;
    if (ini.Save(content) < 0)
        throw IoError("Cannot format the settings file");
    // Must come before the loop below, which looks for CR LF. The loop repeats because one pass
    // can leave too long a run: five line breaks shrink to four, then three, then two.
    content = ToCrLf(content);
    // One blank line between sections, however the INI writer spaces them.
    while (content.find("\r\n\r\n\r\n") != std::string::npos)
        content = text::ReplaceAll(content, "\r\n\r\n\r\n", "\r\n\r\n");

    std::filesystem::create_directories(m_folder, ec);
    // The result of create_directories is not used; what counts is whether the folder exists
    // afterwards, so one that was already there is fine.
    if (!std::filesystem::is_directory(m_folder, ec))
        throw IoError("Cannot create the settings folder \"" + paths::ToUtf8(m_folder) + "\"");

    // Write a private temporary file and move it over the old one, so that a full disk or a
    // crash never leaves a half-written file, and the digest is never readable by others.
    const auto temporary = std::filesystem::path(m_file).concat(".tmp");
    {
        // Binary mode keeps Windows from turning each CR LF into CR CR LF; trunc drops what an
        // interrupted run may have left.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw IoError("Cannot write the settings file \"" + paths::ToUtf8(m_file) + "\"");
        std::filesystem::permissions(temporary,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ec);
        out << content;
        // Buffered data may reach the disk only on closing, so a full disk can show up here; the
        // stream is therefore tested after close, not before. Windows also needs the file closed
        // before the rename.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            throw IoError("Cannot write the settings file \"" + paths::ToUtf8(m_file) + "\"");
        }
    }
    // The temporary file lies in the same folder, so the rename stays on one volume and takes the
    // place of an existing file.
    std::filesystem::rename(temporary, m_file, ec);
    if (ec) {
        // The old settings file is still in place at this point; only the temporary one is
        // removed.
        std::filesystem::remove(temporary, ec);
        throw IoError("Cannot replace the settings file \"" + paths::ToUtf8(m_file) + "\"");
    }
}

} // namespace zorvane
