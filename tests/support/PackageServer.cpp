#include "support/PackageServer.h"

#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "support/ZipBuilder.h"

#include <fstream>
#include <optional>

namespace zorvane::test {

PackageServer::PackageServer()
    : m_server(
          [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); })
{}

void PackageServer::Put(const std::string& path, const std::string& content)
{
    m_root.Write(path, content);
}

unsigned PackageServer::Publish(const std::string& stem, const std::string& zip, const std::string& keyText,
                                std::size_t partSize)
{
    const auto bytes = std::vector<std::uint8_t>(zip.begin(), zip.end());
    const auto enciphered =
        protocol::PackageCipher::Transform(keyText, protocol::PackageCipher::Direction::Encipher, bytes);
    unsigned parts = 0;
    std::string index;
    for (std::size_t offset = 0; offset < enciphered.size(); offset += partSize) {
        ++parts;
        const std::string name = protocol::PackageNaming::PartName(stem + ".x", parts);
        const std::size_t size = std::min(partSize, enciphered.size() - offset);
        Put(name, std::string(reinterpret_cast<const char*>(enciphered.data() + offset), size));
        index += protocol::PackageNaming::LastPathElement(name) + "\r\n";
    }
    Put(stem + ".000", index);
    return parts;
}

void PackageServer::Fail(const std::string& path, Fault fault, int times)
{
    std::lock_guard lock(m_mutex);
    m_faults[path] = {fault, times};
}

int PackageServer::RequestsFor(const std::string& path) const
{
    int count = 0;
    for (const auto& request : m_server.Requests())
        count += request.Path == path ? 1 : 0;
    return count;
}

int PackageServer::RequestCount() const
{
    return static_cast<int>(m_server.Requests().size());
}

void PackageServer::Handle(const httplib::Request& request, httplib::Response& response)
{
    std::optional<Fault> fault;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_faults.find(request.path);
        if (it != m_faults.end() && it->second.second > 0) {
            --it->second.second;
            fault = it->second.first;
        }
    }
    const auto file = m_root.Path() / request.path.substr(1);
    std::error_code ec;
    if (fault == Fault::NotFound || request.path.find("..") != std::string::npos ||
        !std::filesystem::is_regular_file(file, ec)) {
        response.status = 404;
        return;
    }
    auto body = std::make_shared<std::string>(ReadFile(file));
    if (fault == Fault::Drop) {
        response.set_content_provider(body->size(), "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (fault == Fault::Truncate) {
        response.set_content_provider(body->size(), "application/octet-stream",
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false;
                                          sink.write(body->data(), body->size() / 2);
                                          return true;
                                      });
        return;
    }
    response.set_content(*body, "application/octet-stream");
}

std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& files)
{
    TempFolder folder("zorvane-zip");
    ZipBuilder builder;
    for (const auto& [name, content] : files)
        builder.File(name, content);
    builder.Write(folder.Path() / "p.zip");
    return ReadFile(folder.Path() / "p.zip");
}

} // namespace zorvane::test
