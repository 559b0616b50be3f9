#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::textfile {

// Files that the installer writes end every line with CR LF on every platform:
// the IDE shares them. All functions throw IoError on failure.

// Replaces the file with the given lines, each followed by CR LF.
void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

// Appends one line followed by CR LF, creating the file when missing; opens and closes per call.
void AppendLine(const std::filesystem::path& file, std::string_view line);

// Reads the whole file; throws IoError when it cannot be read.
std::string ReadAll(const std::filesystem::path& file);

// Value of the first "name=value" line whose name equals `name` (ASCII case ignored);
// empty when the file is missing or has no such line.
std::string ReadNamedValue(const std::filesystem::path& file, std::string_view name);

} // namespace zorvane::textfile
