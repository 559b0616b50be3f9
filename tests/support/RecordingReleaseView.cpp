#include "support/RecordingReleaseView.h"

#include <algorithm>

namespace zorvane::test {

bool RecordingReleaseView::HasLine(const std::string& line) const
{
    return CountLines(line) > 0;
}

int RecordingReleaseView::CountLines(const std::string& line) const
{
    return static_cast<int>(std::count(Lines.begin(), Lines.end(), line));
}

} // namespace zorvane::test
