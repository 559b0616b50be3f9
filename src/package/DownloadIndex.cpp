/*
 * Reads the text that lists a download's parts, one per line, each a name with an optional digest.
 * Parse checks the whole text first, then each line through ReadLine, then that the lines agree on
 * having digests. Ok is set only after the last check; a refusal leaves its reason in Error and no
 * Parts.
 */
#include "package/DownloadIndex.h"

#include "common/Text.h"
#include "protocol/PartDigest.h"

namespace zorvane {

namespace {

// A line's digest is what follows its last space; trailing blanks were never part of a name.
bool ReadLine(std::string line, DownloadIndex::Part& part, std::string& error, std::size_t number)
{
    // Trailing blanks must go first, or the last space would be one of them and the digest would
    // come out empty.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos) {
        part.Name = std::move(line);
        return true;
    }
    // A last word that is no digest fails the line instead of joining the name, so a name with a
    // space in it is accepted only with a digest behind it.
    const std::string_view digest = std::string_view(line).substr(space + 1);
    if (!protocol::PartDigest::IsDigestText(digest)) {
        error = "line " + std::to_string(number) + " has \"" + std::string(digest.substr(0, 80)) +
                "\" where a SHA-256 digest of 64 hex digits belongs";
        return false;
    }
    part.Sha256 = text::ToLowerAscii(digest);
    part.Name = line.substr(0, space);
    return true;
}

} // namespace

DownloadIndex DownloadIndex::Parse(std::string_view content)
{
    DownloadIndex index;
    if (content.size() > kMaxBytes) {
        index.Error = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
        return index;
    }
    // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, pass; as
    // signed chars they would be negative and fall below 0x20.
    for (const unsigned char c : content) {
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F) {
            index.Error = "it is not text";
            return index;
        }
    }
    auto lines = text::SplitLines(content);
    if (lines.empty()) {
        index.Error = "it lists no parts";
        return index;
    }
    if (lines.size() > kMaxParts) {
        index.Error = "it lists more than " + std::to_string(kMaxParts) + " parts";
        return index;
    }
    index.Parts.resize(lines.size());
    std::size_t withDigest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!ReadLine(std::move(lines[i]), index.Parts[i], index.Error, i + 1)) {
            index.Parts.clear();
            return index;
        }
        withDigest += index.Parts[i].Sha256.empty() ? 0 : 1;
    }
    // A line without its digest among lines with one is a damaged line, not an older index.
    if (withDigest != 0 && withDigest != index.Parts.size()) {
        index.Error = "only " + std::to_string(withDigest) + " of its " + std::to_string(index.Parts.size()) +
                      " lines carry a SHA-256 digest";
        index.Parts.clear();
        return index;
    }
    index.Ok = true;
    return index;
}

} // namespace zorvane
