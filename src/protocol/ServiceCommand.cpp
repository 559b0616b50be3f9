#include "protocol/ServiceCommand.h"

#include "common/Errors.h"

namespace zorvane {

ServiceCommand ServiceCommand::Named(std::string_view name)
{
    ServiceCommand command;
    command.Field("CMD", name);
    return command;
}

ServiceCommand& ServiceCommand::Field(std::string_view key, std::string_view value)
{
    if (key.empty() || key.find_first_of(";=") != std::string_view::npos)
        throw CommandError("\"" + std::string(key) + "\" cannot be a field name of a service command");
    // The value itself is not quoted: it may be an e-mail address or a password digest.
    if (value.find(';') != std::string_view::npos)
        throw CommandError("The value of " + std::string(key) + " cannot contain \";\"");
    if (!m_text.empty())
        m_text += ';';
    m_text.append(key);
    m_text += '=';
    m_text.append(value);
    return *this;
}

} // namespace zorvane
