// Enciphers and deciphers files of 32 MiB and 256 MiB with the package cipher, streaming in
// 1 MiB chunks as the publisher and the downloader do, and reports throughput and the peak
// resident memory of each run. Each size runs in a child process of its own, so each peak is
// that run's alone: they stay equal because memory does not grow with the file size.
//
//   CipherBench [MiB ...]     (default: 32 256)

#include "protocol/PackageCipher.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using zorvane::protocol::PackageCipher;

namespace {

constexpr size_t kChunk = 1 << 20;

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// Streams `in` through the cipher into `out`; gives the SHA-256 of what it wrote.
std::string Transform(const fs::path& in, const fs::path& out, PackageCipher::Direction direction)
{
    std::ifstream input(in, std::ios::binary);
    std::ofstream output(out, std::ios::binary);
    PackageCipher cipher("bench-key_9", direction);
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    std::vector<char> buffer(kChunk);
    std::vector<uint8_t> result;
    result.reserve(kChunk + PackageCipher::kBlockSize);
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        result.clear();
        cipher.Update(
            std::span(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(input.gcount())),
            result);
        sha->update(result);
        output.write(reinterpret_cast<const char*>(result.data()),
                     static_cast<std::streamsize>(result.size()));
    }
    result.clear();
    cipher.Finish(result);
    sha->update(result);
    output.write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size()));
    return Botan::hex_encode(sha->final());
}

int Run(size_t mebibytes)
{
    const fs::path folder = fs::temp_directory_path() / ("zorvane-cipherbench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path plain = folder / "plain.zip";
    const fs::path enciphered = folder / "bin.dat";
    const fs::path deciphered = folder / "bin.zip";

    // An odd length, so the final partial block is part of the run.
    const size_t size = mebibytes * kChunk + 7;
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    {
        std::ofstream out(plain, std::ios::binary);
        std::vector<char> chunk(kChunk);
        uint64_t state = 88172645463325252ull;
        for (size_t written = 0; written < size; written += chunk.size()) {
            for (auto& byte : chunk) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                byte = static_cast<char>(state);
            }
            const size_t n = std::min(chunk.size(), size - written);
            sha->update(reinterpret_cast<const uint8_t*>(chunk.data()), n);
            out.write(chunk.data(), static_cast<std::streamsize>(n));
        }
    }
    const std::string plainHash = Botan::hex_encode(sha->final());
    const long before = PeakKiB();

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    Transform(plain, enciphered, PackageCipher::Direction::Encipher);
    const auto t1 = Clock::now();
    const std::string backHash = Transform(enciphered, deciphered, PackageCipher::Direction::Decipher);
    const auto t2 = Clock::now();
    fs::remove_all(folder);

    const double megabytes = static_cast<double>(size) / 1e6;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("%5zu MiB  encipher %7.1f MB/s  decipher %7.1f MB/s  peak RSS %6ld KiB (before the run %ld "
                "KiB)  %s\n",
                mebibytes, megabytes / seconds(t0, t1), megabytes / seconds(t1, t2), PeakKiB(), before,
                backHash == plainHash ? "round trip ok" : "ROUND TRIP FAILED");
    std::fflush(stdout);
    return backHash == plainHash ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {32, 256};

    int status = 0;
    for (size_t size : sizes) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0)
            std::_Exit(Run(size));
        int childStatus = 0;
        ::waitpid(child, &childStatus, 0);
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
            status = 1;
    }
    return status;
}
