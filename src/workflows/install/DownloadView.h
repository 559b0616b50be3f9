#pragma once

#include <cstdint>
#include <string>

namespace zorvane {

// What a window shows while the downloader works. The release and module windows implement it;
// tests record it. Every call may also let the window process pending events.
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
};

// The received-byte label: " KB " after the whole kilobytes.
std::string ReceivedLabel(std::uint64_t bytes);

} // namespace zorvane
