#pragma once

#include <filesystem>
#include <string_view>

namespace zorvane::service {

// Mail that the service would send, written as one text file per message (there is no mail
// server here). Only the owner may read the folder: messages carry activation codes.
class Outbox
{
public:
    explicit Outbox(std::filesystem::path folder);

    const std::filesystem::path& Folder() const { return m_folder; }
    std::filesystem::path Send(std::string_view to, std::string_view subject, std::string_view body);

private:
    std::filesystem::path m_folder;
};

} // namespace zorvane::service
