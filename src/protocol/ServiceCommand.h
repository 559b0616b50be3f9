#pragma once

#include <string>
#include <string_view>

namespace zorvane {

// One request text: "KEY=value" fields joined by ";" in the order they are added, one of them
// "CMD=" and the command name. Values go in as they stand, since the service reads them
// unescaped; a value holding ";" would split into another field, so it is refused with
// CommandError instead of being sent.
class ServiceCommand
{
public:
    ServiceCommand() = default;

    // Shorthand for a command whose first field is CMD.
    static ServiceCommand Named(std::string_view name);

    ServiceCommand& Field(std::string_view key, std::string_view value);

    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace zorvane
