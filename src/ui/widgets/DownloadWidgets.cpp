#include "ui/widgets/DownloadWidgets.h"

#include "ui/widgets/BusyWork.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace zorvane::ui {

void DownloadWidgets::ShowLine(const std::string& line)
{
    Memo->appendPlainText(QString::fromStdString(line));
    // Shown at once: the window thread may stay busy for a while.
    Memo->repaint();
}

void DownloadWidgets::SetPartProgress(unsigned part, unsigned count)
{
    Parts->setMaximum(static_cast<int>(count));
    Parts->setValue(static_cast<int>(part));
    Parts->repaint();
}

void DownloadWidgets::SetReceivedBytes(std::uint64_t total)
{
    Received->setText(QString::fromStdString(ReceivedLabel(total)));
    Received->repaint();
}

void DownloadWidgets::SetPackageProgress(std::uint64_t received, std::uint64_t expected)
{
    if (Total == nullptr)
        return;
    Total->setText(QString::fromStdString(PackageTotalLabel(received, expected)));
    Total->repaint();
}

void DownloadWidgets::SetBusy(bool busy)
{
    if (busy) {
        Steps->setRange(0, 0);
    } else {
        Steps->setRange(0, 100);
        Steps->setValue(0);
    }
}

void DownloadWidgets::UnpackStep()
{
    const int next = Steps->value() + 1;
    Steps->setValue(next > 99 ? 0 : next);
    Steps->repaint();
}

void DownloadWidgets::Pump()
{
    // Inside a window's work BusyWork keeps the user out, and input is taken (and dropped) now rather
    // than acted on after the work. Outside one, input waits.
    QApplication::processEvents(BusyWork::Running() ? QEventLoop::AllEvents
                                                    : QEventLoop::ExcludeUserInputEvents);
}

void DownloadWidgets::ShowStepsDone()
{
    Steps->setRange(0, 100);
    Steps->setValue(100);
    Steps->repaint();
}

} // namespace zorvane::ui
