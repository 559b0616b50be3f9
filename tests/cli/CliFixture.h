#pragma once

#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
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

    // The same with `programFolder` as --dir.
    Run CliIn(const std::filesystem::path& programFolder, const std::string& arguments,
              const std::string& input = "", const std::string& primary = "")
    {
        const auto in = m_io.Write("stdin.txt", input);
        const auto out = m_io.Path() / "stdout.txt";
        const auto err = m_io.Path() / "stderr.txt";
        // The machine's proxy variables stay out; a test gives its own in m_environment.
        const std::string command =
            "env -u https_proxy -u HTTPS_PROXY -u no_proxy -u NO_PROXY " + m_environment +
            " ZORVANE_PRIMARY_BASE=" + ShellQuoted(primary.empty() ? m_service.Base() : primary) +
            " ZORVANE_MIRROR_BASE=" + ShellQuoted(m_service.Base("/mirror/")) +
            " ZORVANE_CA_BUNDLE=" + ShellQuoted(m_service.CaFile().string()) + " " +
            ShellQuoted(ZORVANE_CLI_PATH) + " --dir " + ShellQuoted(programFolder.string()) + " " +
            arguments + " <" + ShellQuoted(in.string()) + " >" + ShellQuoted(out.string()) + " 2>" +
            ShellQuoted(err.string());
        const int raw = std::system(command.c_str());
        Run run;
        run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.Out = ReadFile(out);
        run.Err = ReadFile(err);
        return run;
    }

    // Whether `text` holds `line` as a whole line.
    static bool HasLine(const std::string& text, const std::string& line)
    {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    std::string Settings() const { return ReadFile(m_program.Path() / "release" / "zorvane.ini"); }

    std::string m_environment; // "NAME=value ..." for the program, shell-quoted
    TempFolder m_program{"zorvane-cli program"};
    TempFolder m_io{"zorvane-cli-io"};
    ScriptedService m_service;
};

} // namespace zorvane::test
