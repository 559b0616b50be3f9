#include "support/RecordingDownloadView.h"

#include <algorithm>

namespace zorvane::test {

bool RecordingDownloadView::HasLine(const std::string& line) const
{
    return CountLines(line) > 0;
}

int RecordingDownloadView::CountLines(const std::string& line) const
{
    return static_cast<int>(std::count(Lines.begin(), Lines.end(), line));
}

} // namespace zorvane::test
