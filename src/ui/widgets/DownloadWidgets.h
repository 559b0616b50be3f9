#pragma once

#include <cstdint>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace zorvane::ui {

// The memo, received-bytes label and the two bars through which a window shows the downloader's
// work; the release and module windows both show it this way.
struct DownloadWidgets
{
    QPlainTextEdit* Memo = nullptr;
    QLabel* Received = nullptr;
    QProgressBar* Parts = nullptr;
    QProgressBar* Steps = nullptr;

    void ShowLine(const std::string& line) const;
    void SetPartProgress(unsigned part, unsigned count) const;
    void SetReceivedBytes(std::uint64_t total) const;
    void SetBusy(bool busy) const;
    void UnpackStep() const;
    static void Pump();
};

} // namespace zorvane::ui
