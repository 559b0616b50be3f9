#pragma once

#include "package/DownloadView.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace zorvane::ui {

// The memo, received-bytes label and the two bars through which a window shows the downloader's
// work; the release and module windows each hold one and hand it to the workflows. The window
// fills in its widgets while it builds its layout.
class DownloadWidgets final : public DownloadView
{
public:
    QPlainTextEdit* Memo = nullptr;
    QLabel* Received = nullptr;
    QLabel* Total = nullptr; // beside Received: the package's expected size and the percentage
    QProgressBar* Parts = nullptr;
    QProgressBar* Steps = nullptr;

    void ShowLine(const std::string& line) override;
    void SetPartProgress(unsigned part, unsigned count) override;
    void SetReceivedBytes(std::uint64_t total) override;
    void SetBusy(bool busy) override;
    void UnpackStep() override;
    void SetPackageProgress(std::uint64_t received, std::uint64_t expected) override;
    void Pump() override;

    // The step bar in its normal style, full.
    void ShowStepsDone();
};

} // namespace zorvane::ui
