#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zorvane {

// What a window shows while the downloader works: its memo, received-bytes label and two bars.
// The release and module windows hand theirs to the workflows; tests record it. Every call may
// also let the window process pending events.
class DownloadView
{
public:
    virtual ~DownloadView() = default;

    // A line in the window's memo, shown at once.
    virtual void ShowLine(const std::string& line) = 0;
    // Part k of N fetched (the part bar).
    virtual void SetPartProgress(unsigned part, unsigned count) = 0;
    // The received-byte counter changed; the window shows counter / 1024 followed by " KB ".
    virtual void SetReceivedBytes(std::uint64_t total) = 0;
    // The busy bar: marquee while a component installs, normal with a position otherwise.
    virtual void SetBusy(bool busy) = 0;
    // One more archive entry unpacked (the step bar wraps at 100).
    virtual void UnpackStep() = 0;
    // Lets the window process pending events between blocks of work.
    virtual void Pump() = 0;
    // The package under way: bytes received of it, and its expected size from the parts' lengths
    // as they are known (0 until the first part has come).
    virtual void SetPackageProgress(std::uint64_t /*received*/, std::uint64_t /*expected*/) {}
};

// A download view without a window: the memo's lines go to a function, or nowhere; there are no
// bars to move.
class LinesOnlyView final : public DownloadView
{
public:
    using LineSink = std::function<void(const std::string&)>;

    explicit LinesOnlyView(LineSink showLine = {}) : m_showLine(std::move(showLine)) {}

    void ShowLine(const std::string& line) override
    {
        if (m_showLine)
            m_showLine(line);
    }
    void SetPartProgress(unsigned, unsigned) override {}
    void SetReceivedBytes(std::uint64_t) override {}
    void SetBusy(bool) override {}
    void UnpackStep() override {}
    void Pump() override {}

private:
    LineSink m_showLine;
};

// The received-byte label: " KB " after the whole kilobytes.
std::string ReceivedLabel(std::uint64_t bytes);
// Beside it, the current package alone: "package: 31200 of 48000 KB (65 %)"; empty while the size
// is not known. The label before it counts every package of the run.
std::string PackageTotalLabel(std::uint64_t received, std::uint64_t expected);

} // namespace zorvane
