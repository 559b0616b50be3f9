#pragma once

#include "support/ChildProcess.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zorvane::test {

inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs zorvane-cli with its program folder in a temporary folder, talking to the scripted
// service over HTTPS.
class CliFixture : public ::testing::Test
{
protected:
    struct Run
    {
        int Status = -1;
        std::string Out;
        std::string Err;
    };

    Run Cli(const std::string& arguments, const std::string& input = "", const std::string& primary = "")
    {
        return CliIn(m_program.Path(), arguments, input, primary);
    }

    // The same with `programFolder` as --dir (none when empty: the arguments give it).
    Run CliIn(const std::filesystem::path& programFolder, const std::string& arguments,
              const std::string& input = "", const std::string& primary = "")
    {
        const int raw = std::system(CommandLine(programFolder, arguments, input, primary, "").c_str());
        return Result(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "");
    }

    // zorvane-cli started in the background, as a process of its own: `tag` names its files.
    struct Started
    {
        std::unique_ptr<ChildProcess> Process;
        std::string Tag;
    };
    Started StartCli(const std::string& arguments, const std::string& tag)
    {
        const std::string command = "exec " + CommandLine(m_program.Path(), arguments, "", "", tag);
        return {std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", command}), tag};
    }
    // Waits for a started run to end.
    Run Finish(Started& started) { return Result(started.Process->Wait(), started.Tag); }

    std::string CommandLine(const std::filesystem::path& programFolder, const std::string& arguments,
                            const std::string& input, const std::string& primary, const std::string& tag)
    {
        const auto in = m_io.Write("stdin" + tag + ".txt", input);
        const auto out = m_io.Path() / ("stdout" + tag + ".txt");
        const auto err = m_io.Path() / ("stderr" + tag + ".txt");
        // The machine's proxy variables and trusted keys stay out; a test gives its own in
        // m_environment.
        return "env -u https_proxy -u HTTPS_PROXY -u no_proxy -u NO_PROXY -u ZORVANE_TRUSTED_KEYS " +
               m_environment +
               " ZORVANE_PRIMARY_BASE=" + ShellQuoted(primary.empty() ? m_service.Base() : primary) +
               " ZORVANE_MIRROR_BASE=" + ShellQuoted(m_service.Base("/mirror/")) + " ZORVANE_CA_BUNDLE=" +
               ShellQuoted(m_caBundle.empty() ? m_service.CaFile().string() : m_caBundle) + " " +
               ShellQuoted(ZORVANE_CLI_PATH) +
               (programFolder.empty() ? std::string() : " --dir " + ShellQuoted(programFolder.string())) +
               " " + arguments + " <" + ShellQuoted(in.string()) + " >" + ShellQuoted(out.string()) + " 2>" +
               ShellQuoted(err.string());
    }

    Run Result(int status, const std::string& tag) const
    {
        Run run;
        run.Status = status;
        run.Out = ReadFile(m_io.Path() / ("stdout" + tag + ".txt"));
        run.Err = ReadFile(m_io.Path() / ("stderr" + tag + ".txt"));
        return run;
    }

    // Whether `text` holds `line` as a whole line.
    static bool HasLine(const std::string& text, const std::string& line)
    {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    std::string Settings() const { return ReadFile(m_program.Path() / "release" / "zorvane.ini"); }

    std::string m_environment; // "NAME=value ..." for the program, shell-quoted
    std::string m_caBundle;    // the CA file the program trusts; empty: the service's
    TempFolder m_program{"zorvane-cli program"};
    TempFolder m_io{"zorvane-cli-io"};
    ScriptedService m_service;
};

} // namespace zorvane::test
