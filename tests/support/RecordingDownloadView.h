#pragma once

#include "package/DownloadView.h"

#include <string>
#include <vector>

namespace zorvane::test {

// Records what the workflows show in a window's memo and bars.
class RecordingDownloadView : public DownloadView
{
public:
    void ShowLine(const std::string& line) override { Lines.push_back(line); }
    void SetPartProgress(unsigned part, unsigned count) override
    {
        Part = part;
        PartCount = count;
        Parts.push_back(part);
    }
    void SetReceivedBytes(std::uint64_t total) override { Received = total; }
    void SetBusy(bool busy) override { Busy = busy; }
    void UnpackStep() override { ++UnpackSteps; }
    void Pump() override { ++Pumps; }
    void SetPackageProgress(std::uint64_t received, std::uint64_t expected) override
    {
        PackageReceived = received;
        Expected.push_back(expected);
    }

    bool HasLine(const std::string& line) const;
    int CountLines(const std::string& line) const;

    std::vector<std::string> Lines;
    unsigned Part = 0;
    unsigned PartCount = 0;
    std::vector<unsigned> Parts; // every SetPartProgress, in order
    std::uint64_t Received = 0;
    bool Busy = false;
    int UnpackSteps = 0;
    int Pumps = 0;
    std::uint64_t PackageReceived = 0;
    std::vector<std::uint64_t> Expected; // every expected package size, in order
};

} // namespace zorvane::test
