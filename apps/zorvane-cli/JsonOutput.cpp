#include "JsonOutput.h"

#include <iostream>

namespace zorvane::cli {

namespace {

std::ostream* g_document = nullptr;

} // namespace

JsonMode::JsonMode() : m_output(std::cout.rdbuf())
{
    std::cout.flush();
    m_document = std::make_unique<std::ostream>(m_output);
    std::cout.rdbuf(std::cerr.rdbuf());
    g_document = m_document.get();
}

JsonMode::~JsonMode()
{
    std::cout.flush();
    m_document->flush();
    std::cout.rdbuf(m_output);
    g_document = nullptr;
}

void PrintJson(const nlohmann::json& document)
{
    // Invalid UTF-8 from the service is replaced rather than ending the command.
    (g_document != nullptr ? *g_document : std::cout)
        << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

} // namespace zorvane::cli
