/*
 * Chooses where log lines go, draws the download progress and raises a stop request as an
 * exception. g_verbose is shared by all callers of LogOutput. A progress line stays on the current
 * terminal row until ClearProgress wipes it, which ShowLine does before it prints so that the two
 * do not run together.
 */
#include "Console.h"

#include "common/Errors.h"
#include "platform/ConsoleInput.h"
#include "platform/StopSignals.h"

#include <iostream>
#include <string>

namespace zorvane::cli {

namespace {

bool g_verbose = false;

} // namespace

std::ostream& LogOutput()
{
    return g_verbose ? std::cout : std::cerr;
}

void SetVerbose(bool verbose)
{
    g_verbose = verbose;
}

bool Verbose()
{
    return g_verbose;
}

ConsoleDownloadView::ConsoleDownloadView() : m_terminal(platform::StderrIsTerminal()) {}

ConsoleDownloadView::~ConsoleDownloadView()
{
    ClearProgress();
}

void ConsoleDownloadView::ShowLine(const std::string& line)
{
    ClearProgress();
    LogOutput() << line << std::endl;
}

void ConsoleDownloadView::SetPackageProgress(std::uint64_t received, std::uint64_t expected)
{
    // With --verbose the log lines share standard output; the progress stays on the terminal.
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw after a clear is immediate; later ones are at least 200 ms apart.
    if (m_shown && now - m_lastDrawn < std::chrono::milliseconds(200))
        return;
    m_lastDrawn = now;
    m_shown = true;
    // Spaces rather than an escape sequence: every console understands them.
    const std::string text = "download " + ReceivedLabel(received) + PackageTotalLabel(received, expected);
    // Padding wipes the tail of a longer earlier line: after 30 characters, a text of 26 gets 4
    // spaces.
    std::cerr << '\r' << text << std::string(text.size() < m_width ? m_width - text.size() : 0, ' ')
              << std::flush;
    m_width = text.size();
}

void ConsoleDownloadView::ClearProgress()
{
    if (!m_shown)
        return;
    m_shown = false;
    std::cerr << '\r' << std::string(m_width, ' ') << '\r' << std::flush;
    m_width = 0;
}

void StopIfAsked()
{
    if (platform::StopRequested())
        throw StopRequestedError();
}

} // namespace zorvane::cli
