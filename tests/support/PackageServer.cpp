/*
 * Serves a temporary folder over HTTPS and spoils chosen answers. Put and Publish fill the folder,
 * Fail arms a fault for a path, and Handle uses up one armed fault per request before it looks for
 * the file. The fault table is shared between the test and the server's handler, so m_mutex guards
 * it; the request counts come from the server's own record.
 */
#include "support/PackageServer.h"

#include "PackagePublisher.h"
#include "support/ZipBuilder.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace zorvane::test {

// The handler uses the folder, the mutex and the fault table. m_server is declared after them, so
// they exist before it starts and are destroyed after it.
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
    // Exactly the service's own publishing, so the downloader is tested against the real format.
    const std::filesystem::path file = m_root.Path() / stem;
    // The stem's parent becomes the folder and its last element the part name: "a/b/bin" gives
    // parts named after "bin" in "a/b".
    std::istringstream bytes(zip);
    return static_cast<unsigned>(service::PackagePublisher::SplitIntoParts(bytes, keyText, file.parent_path(),
                                                                           file.filename().string(), partSize)
                                     .size());
}

void PackageServer::Fail(const std::string& path, Fault fault, int times)
{
    std::lock_guard lock(m_mutex);
    // A new fault replaces the one armed earlier for this path, along with what was left of its
    // count.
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
        // The fault is copied out under the lock, which is released before any file access or
        // pause. With times = 2 the first two requests get the fault and the third is served
        // normally; the used-up entry stays at 0.
        std::lock_guard lock(m_mutex);
        auto it = m_faults.find(request.path);
        if (it != m_faults.end() && it->second.second > 0) {
            --it->second.second;
            fault = it->second.first;
        }
    }
    // The leading slash has to go: joining an absolute path to the root would discard the root.
    const auto file = m_root.Path() / request.path.substr(1);
    std::error_code ec;
    if (fault == Fault::NotFound || request.path.find("..") != std::string::npos ||
        !std::filesystem::is_regular_file(file, ec)) {
        response.status = 404;
        return;
    }
    // The content providers below run after Handle has returned, so those that send the body hold
    // a share of it.
    auto body = std::make_shared<std::string>(ReadFile(file));
    if (fault == Fault::Drop) {
        response.set_content_provider(body->size(), "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (fault == Fault::Truncate) {
        // The full size is announced, but the first call sends 60 %: 600 bytes of 1000. The next
        // call comes with offset 600 and fails, which ends the response early. A range starting
        // past byte 0 gets no bytes at all.
        response.set_content_provider(body->size(), "application/octet-stream",
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false;
                                          sink.write(body->data(), body->size() * 6 / 10);
                                          return true;
                                      });
        return;
    }
    if (fault == Fault::CloseDelimited) {
        response.status = 200;
        response.set_header("Connection", "close");
        // No length is given, so the client can't tell from the headers that half is missing.
        response.set_content_provider("application/octet-stream", [body](size_t, httplib::DataSink& sink) {
            sink.write(body->data(), body->size() / 2);
            return false; // the connection closes at once
        });
        return;
    }
    if (fault == Fault::Endless) {
        response.status = 200;
        response.set_chunked_content_provider("application/octet-stream",
                                              [body](size_t offset, httplib::DataSink& sink) {
                                                  // The first call sends the whole body, which moves
                                                  // the offset to its size; every later call adds 64
                                                  // KiB of filler. sink.done() is never called, so the
                                                  // response ends only when a write fails, such as
                                                  // when the client hangs up.
                                                  if (offset < body->size())
                                                      return sink.write(body->data(), body->size());
                                                  const std::string more(64 * 1024, 'x');
                                                  return sink.write(more.data(), more.size());
                                              });
        return;
    }
    if (fault == Fault::IgnoreRange) {
        // Chunked, so cpp-httplib has no length to cut a range from.
        response.status = 200;
        response.set_chunked_content_provider(
            "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                // The first call sends everything; the next one finds the offset at the end and
                // finishes the chunked response.
                if (offset < body->size())
                    sink.write(body->data() + offset, body->size() - offset);
                else
                    sink.done();
                return true;
            });
        return;
    }
    // Slow and Corrupt go on to the ordinary answer at the end.
    if (fault == Fault::Slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The size is unchanged, so a length check alone won't notice the damage. In a 5-byte body the
    // byte at index 2 changes, for example from 0x41 to 0x45. Only the copy in memory is altered,
    // and the file stays intact for the next request.
    if (fault == Fault::Corrupt && !body->empty())
        (*body)[body->size() / 2] = static_cast<char>((*body)[body->size() / 2] ^ 0x04);
    response.set_content(*body, "application/octet-stream");
}

std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& files)
{
    TempFolder folder("zorvane-zip");
    ZipBuilder builder;
    for (const auto& [name, content] : files)
        builder.File(name, content);
    builder.Write(folder.Path() / "p.zip");
    // The archive is read into the returned string before the temporary folder is destroyed.
    return ReadFile(folder.Path() / "p.zip");
}

} // namespace zorvane::test
