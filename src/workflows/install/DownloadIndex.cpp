/*
 * Splits the text of a download index into lines and refuses content that is too large, holds
 * control characters, or has no lines or too many; a refused index carries the reason in Error and
 * no lines.
 */
#include "install/DownloadIndex.h"

#include "common/Text.h"

namespace zorvane {

DownloadIndex DownloadIndex::Parse(std::string_view content)
{
    DownloadIndex index;
    if (content.size() > kMaxBytes) {
        index.Error = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
        return index;
    }
    // Bytes from 0x80 up pass, so UTF-8 is accepted; as signed values they would count as below
    // 0x20.
    for (const unsigned char c : content) {
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F) {
            index.Error = "it is not text";
            return index;
        }
    }
    index.Lines = text::SplitLines(content);
    if (index.Lines.empty()) {
        index.Error = "it lists no parts";
    } else if (index.Lines.size() > kMaxParts) {
        index.Error = "it lists more than " + std::to_string(kMaxParts) + " parts";
    } else {
        index.Ok = true;
        return index;
    }
    index.Lines.clear();
    return index;
}

} // namespace zorvane
