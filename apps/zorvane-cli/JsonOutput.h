#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <memory>

namespace zorvane::cli {

// With --json, standard output carries the one document and nothing else: while this lives,
// every other line written to standard output (outcome lines, the messages of boxes) goes to
// standard error, and PrintJson writes to the real standard output.
class JsonMode
{
public:
    JsonMode();
    ~JsonMode();
    JsonMode(const JsonMode&) = delete;
    JsonMode& operator=(const JsonMode&) = delete;

private:
    std::streambuf* m_output;
    std::unique_ptr<std::ostream> m_document;
};

// The command's document, on standard output.
void PrintJson(const nlohmann::json& document);

} // namespace zorvane::cli
