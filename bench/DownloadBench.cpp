// The installer's side of bench/download-bench, which drives it; three commands:
//
//   DownloadBench tree FOLDER MiB
//       Writes a component tree of about MiB mebibytes: three quarters pseudo-random files of at
//       most 32 MiB (they do not compress), a quarter PHP-like text files of 256 KiB (they do).
//       The same size always gives the same bytes, so runs compare.
//
//   DownloadBench install --base URL --ca FILE --email EMAIL --release ID --dispatch DSP
//                         --target FOLDER [--connections N]   (password on standard input)
//       Asks the service for the release with "getversion", as the installer does, then brings
//       its bin component into FOLDER with Downloader::DownloadComponent over HttpPartFetcher.
//       Prints key=value lines: where the parts are, the time of each stage and of the whole
//       download, the peak resident memory of this process, and the fixed pauses the installer
//       asked for (half a second after the download, the retry pauses): not slept, counted apart.
//
//   DownloadBench decipher --key KEY --version VID IN OUT
//       Deciphers joined parts back into the plain ZIP archive, for the comparison.

#include "client/TDM.h"
#include "package/Downloader.h"
#include "package/PackagePipeline.h"
#include "protocol/PackageCipher.h"
#include "protocol/PackageNaming.h"
#include "protocol/ReleaseCommands.h"
#include "session/EventLog.h"
#include "session/LogSink.h"
#include "session/Prompter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zorvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMiB = 1 << 20;

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// User and system time of every thread of this process so far.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

[[noreturn]] void Fail(const std::string& why)
{
    std::cerr << "DownloadBench: " << why << "\n";
    std::exit(1);
}

// --name value pairs after the command.
std::map<std::string, std::string> Options(int argc, char** argv, int first, std::vector<std::string>& rest)
{
    std::map<std::string, std::string> options;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc)
                Fail(arg + " needs a value");
            options[arg.substr(2)] = argv[++i];
        } else {
            rest.push_back(arg);
        }
    }
    return options;
}

std::string Required(const std::map<std::string, std::string>& options, const std::string& name)
{
    const auto found = options.find(name);
    if (found == options.end() || found->second.empty())
        Fail("--" + name + " is required");
    return found->second;
}

void WriteFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        Fail("cannot write " + file.string());
}

int MakeTree(const fs::path& folder, size_t mebibytes)
{
    const size_t total = mebibytes * kMiB;
    const size_t randomBytes = total / 4 * 3;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };

    fs::create_directories(folder / "bin");
    size_t files = 0;
    for (size_t written = 0; written < randomBytes; ++files) {
        const size_t size = std::min<size_t>(32 * kMiB, randomBytes - written);
        std::string bytes(size, '\0');
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const uint64_t word = next();
            for (size_t b = 0; b < 8; ++b)
                bytes[i + b] = static_cast<char>(word >> (8 * b));
        }
        WriteFile(folder / "bin" / ("blob-" + std::to_string(files) + ".dat"), bytes);
        written += size;
    }

    // Text that deflate shrinks several times, though not to nothing: numbers vary per line.
    constexpr size_t kTextFile = 256 * 1024;
    for (size_t written = randomBytes; written < total; ++files) {
        const size_t index = files;
        const fs::path dir = folder / "src" / ("pack" + std::to_string(index / 64));
        fs::create_directories(dir);
        std::string text = "<?php\n// sample " + std::to_string(index) + "\n";
        for (unsigned line = 0; text.size() < kTextFile; ++line) {
            text += "function item_" + std::to_string(line) + "_" + std::to_string(next() % 1000) +
                    "($value) { return strlen(\"entry-" + std::to_string(next() % 100000) +
                    "\") + $value * " + std::to_string(line % 97) + "; }\n";
        }
        text.resize(std::min(kTextFile, total - written));
        WriteFile(dir / ("file" + std::to_string(index) + ".php"), text);
        written += text.size();
    }
    std::cout << "files=" << files << "\n";
    return 0;
}

int Decipher(const std::string& key, const std::string& version, const fs::path& in, const fs::path& out)
{
    std::ifstream input(in, std::ios::binary);
    std::ofstream output(out, std::ios::binary | std::ios::trunc);
    if (!input || !output)
        Fail("cannot open " + in.string() + " or " + out.string());
    protocol::PackageCipher cipher(protocol::PackageCipher::KeyText(key, version),
                                   protocol::PackageCipher::Direction::Decipher);
    std::vector<char> buffer(kMiB);
    std::vector<uint8_t> result;
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        result.clear();
        cipher.Update(
            std::span(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(input.gcount())),
            result);
        output.write(reinterpret_cast<const char*>(result.data()),
                     static_cast<std::streamsize>(result.size()));
    }
    result.clear();
    cipher.Finish(result);
    output.write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size()));
    if (input.bad() || !output.flush())
        Fail("cannot decipher " + in.string());
    return 0;
}

// A window that draws nothing; it notes when each stage starts, by the line the downloader
// shows at that point, and how often it was given the chance to process events.
class StageView : public DownloadView
{
public:
    struct Mark
    {
        std::string Stage;
        Clock::time_point At;
        long PeakKiB;
    };

    void Start()
    {
        m_cpuAtStart = CpuSeconds();
        m_marks.push_back({"fetch", Clock::now(), PeakKiB()});
    }
    void Stop()
    {
        m_marks.push_back({"end", Clock::now(), PeakKiB()});
        m_cpu = CpuSeconds() - m_cpuAtStart;
    }
    // The processor time the timed stages took, all threads together.
    double Cpu() const { return m_cpu; }
    const std::vector<Mark>& Marks() const { return m_marks; }
    unsigned long Pumps() const { return m_pumps; }

    void ShowLine(const std::string& line) override
    {
        // "merging... ": all parts are there, what is left of the deciphering and unpacking (it
        // began with the first part) is waited for; "Verifying download": the central directory
        // is checked against what was unpacked; "Installing...": moved into place.
        if (line.rfind("merging", 0) == 0)
            m_marks.push_back({"join", Clock::now(), PeakKiB()});
        else if (line.rfind("Verifying download", 0) == 0)
            m_marks.push_back({"verify", Clock::now(), PeakKiB()});
        else if (line.rfind("Installing", 0) == 0)
            m_marks.push_back({"install", Clock::now(), PeakKiB()});
        else if (line.rfind("download ==>", 0) != 0 && line != "File verified.")
            std::cerr << line << "\n";
    }
    void SetPartProgress(unsigned, unsigned count) override { m_parts = count; }
    void SetReceivedBytes(std::uint64_t) override {}
    void SetBusy(bool) override {}
    void UnpackStep() override { ++m_entries; }
    void Pump() override { ++m_pumps; }

    unsigned Parts() const { return m_parts; }
    unsigned long Entries() const { return m_entries; }

private:
    double m_cpuAtStart = 0;
    double m_cpu = 0;
    std::vector<Mark> m_marks;
    unsigned long m_pumps = 0;
    unsigned long m_entries = 0;
    unsigned m_parts = 0;
};

// Nobody to ask: every box is written out and answered with its first button.
class StderrPrompter : public Prompter
{
protected:
    PromptButton DoAsk(std::string_view id, const std::string& text, const PromptButtons& buttons) override
    {
        std::cerr << "question " << id << ": " << text << "\n";
        return buttons.empty() ? PromptButton::Ok : buttons.front();
    }
    void DoInform(std::string_view id, const std::string& text) override
    {
        std::cerr << "box " << id << ": " << text << "\n";
    }
};

int Install(const std::map<std::string, std::string>& options)
{
    const std::string base = Required(options, "base");
    const fs::path target = Required(options, "target");
    std::string password;
    std::getline(std::cin, password);

    BufferLogSink sink;
    EventLog log(target.parent_path(), &sink);
    StderrPrompter prompter;
    TDM tdm(ServiceHosts(base, base + "mirror/"), log, prompter, HttpOptions{Required(options, "ca")});

    Settings account;
    account.AccountEmail = Required(options, "email");
    account.AccountPassword = tdm.PasswordDigest(password);
    const auto asked = Clock::now();
    const TDM::CommandReply reply =
        tdm.SendForAccount(account, protocol::GetVersionRequest{.Version = Required(options, "release"),
                                                                .Dispatch = Required(options, "dispatch")});
    const auto offered = protocol::GetVersionReply::Read(reply.Fields).Version;
    const auto answered = Clock::now();
    if (offered.empty())
        Fail("getversion gave nothing: " + (reply.Answered() ? "unknown release or account" : reply.Failure));
    const auto& bin = offered.front().Components[0]; // the first of protocol::kReleaseComponents
    const std::string fileId = bin.FileId;
    const std::string version = bin.Vid;
    const std::string subVersion = bin.SubVid;
    const std::string key = bin.Key;

    StageView view;
    // 0: the setting's default.
    Settings settings;
    if (const auto connections = std::stoul(options.count("connections") ? options.at("connections") : "0"))
        settings.DownloadConnections = static_cast<unsigned>(connections);
    PackagePipeline pipeline(tdm, settings, view, log, prompter, Downloader::LogStyle::Release);
    Downloader& downloader = pipeline.Transfer();
    // The pauses (half a second after the download, for the window's sake; the retry pauses) are
    // fixed: counted, not slept, and reported apart.
    std::chrono::milliseconds paused{0};
    downloader.SetWait([&paused](std::chrono::milliseconds pause) { paused += pause; });

    view.Start();
    const bool ok = downloader.DownloadComponent(base, "_bin", fileId, version, subVersion, key, target);
    view.Stop();
    if (!ok)
        Fail("the download failed");

    const std::string address =
        protocol::PackageNaming::ComponentAddress(base, "_bin", version, subVersion, fileId);
    std::cout << "index_address=" << protocol::PackageNaming::PartName(address, 0) << "\n"
              << "version=" << version << "\nkey=" << key << "\n"
              << "parts=" << view.Parts() << "\nentries=" << view.Entries() << "\n"
              << "connections=" << downloader.Connections() << "\n"
              << "received_bytes=" << downloader.ReceivedBytes() << "\npumps=" << view.Pumps() << "\n"
              << "getversion_s=" << Seconds(asked, answered) << "\n"
              << "pauses_s=" << std::chrono::duration<double>(paused).count() << "\n";
    const auto& marks = view.Marks();
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        std::cout << marks[i].Stage << "_s=" << Seconds(marks[i].At, marks[i + 1].At) << "\n"
                  << marks[i].Stage << "_peak_kib=" << marks[i + 1].PeakKiB << "\n";
    }
    std::cout << "total_s=" << Seconds(marks.front().At, marks.back().At) << "\n"
              << "cpu_s=" << view.Cpu() << "\n"
              << "peak_kib=" << PeakKiB() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        std::vector<std::string> rest;
        const auto options = Options(argc, argv, 2, rest);
        if (command == "tree" && rest.size() == 2)
            return MakeTree(rest[0], std::strtoul(rest[1].c_str(), nullptr, 10));
        if (command == "install" && rest.empty())
            return Install(options);
        if (command == "decipher" && rest.size() == 2)
            return Decipher(Required(options, "key"), Required(options, "version"), rest[0], rest[1]);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    std::cerr << "usage: DownloadBench tree FOLDER MiB\n"
                 "       DownloadBench install --base URL --ca FILE --email EMAIL --release ID "
                 "--dispatch DSP --target FOLDER [--connections N]  (password on standard input)\n"
                 "       DownloadBench decipher --key KEY --version VID IN OUT\n";
    return 2;
}
