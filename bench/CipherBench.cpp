// Enciphers and deciphers files of 32 MiB and 256 MiB with the package cipher, streaming in
// 1 MiB chunks as the publisher and the downloader do, and reports throughput and the peak
// resident memory of each run. Each size runs in a child process of its own, so each peak is
// that run's alone: they stay equal because memory does not grow with the file size.
// First, in memory: raw Twofish (Botan's decrypt_n) beside the package cipher's deciphering.
// Then the downloader's ArchiveBuilder deciphering the same file into an archive (its SHA-256
// taken on the way) on one thread and on as many as it takes by default.
//
//   CipherBench [MiB ...]     (default: 32 256)

#include "package/ArchiveBuilder.h"
#include "protocol/PackageCipher.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/hex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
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
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
    const auto result = std::make_unique_for_overwrite<uint8_t[]>(kChunk + PackageCipher::kBlockSize);
    const std::span<uint8_t> room(result.get(), kChunk + PackageCipher::kBlockSize);
    const auto put = [&](size_t n) {
        sha->update(result.get(), n);
        output.write(reinterpret_cast<const char*>(result.get()), static_cast<std::streamsize>(n));
    };
    while (input) {
        input.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(kChunk));
        put(cipher.Update(std::span<const uint8_t>(buffer.get(), static_cast<size_t>(input.gcount())), room));
    }
    put(cipher.Finish(room));
    return Botan::hex_encode(sha->final());
}

// Best of three passes over `mebibytes` of memory, in MB/s.
template <typename Pass> double BestRate(size_t mebibytes, Pass pass)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        pass();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, static_cast<double>(mebibytes * kChunk) / 1e6 / s);
    }
    return best;
}

// Raw Twofish against the package cipher, both deciphering 64 MiB in 1 MiB calls, no files.
void CompareInMemory()
{
    constexpr size_t kMiB = 64;
    std::vector<uint8_t> in(kMiB * kChunk);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const auto out = std::make_unique_for_overwrite<uint8_t[]>(kChunk + PackageCipher::kBlockSize);

    auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
    twofish->set_key(std::vector<uint8_t>(24, 7));
    const double raw = BestRate(kMiB, [&] {
        for (size_t at = 0; at < in.size(); at += kChunk)
            twofish->decrypt_n(in.data() + at, out.get(), kChunk / PackageCipher::kBlockSize);
    });
    const double package = BestRate(kMiB, [&] {
        PackageCipher cipher("bench-key_9", PackageCipher::Direction::Decipher);
        const std::span<uint8_t> room(out.get(), kChunk + PackageCipher::kBlockSize);
        for (size_t at = 0; at < in.size(); at += kChunk)
            cipher.Update(std::span(in).subspan(at, kChunk), room);
        cipher.Finish(room);
    });
    std::printf("in memory: raw Twofish decrypt %7.1f MB/s  package decipher %7.1f MB/s  (%.0f %%)\n", raw,
                package, 100 * package / raw);
    std::fflush(stdout);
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
    std::string builderRates;
    bool builderOk = true;
    for (const unsigned threads : {1u, 0u}) {
        const auto start = Clock::now();
        zorvane::ArchiveBuilder builder(folder / "bin.zip.partial", "bench-key_9", threads);
        builder.Add(enciphered);
        const auto built = builder.Finish({});
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        builderOk =
            builderOk && built.Ok() && Botan::hex_encode(Botan::hex_decode(built.Sha256)) == plainHash;
        char line[96];
        std::snprintf(line, sizeof line, "  builder (%s) %7.1f MB/s", threads == 1 ? "1 thread" : "default",
                      static_cast<double>(size) / 1e6 / s);
        builderRates += line;
    }
    fs::remove_all(folder);

    const double megabytes = static_cast<double>(size) / 1e6;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    const bool ok = backHash == plainHash && builderOk;
    std::printf("%5zu MiB  encipher %7.1f MB/s  decipher %7.1f MB/s%s  peak RSS %6ld KiB (before the run %ld "
                "KiB)  %s\n",
                mebibytes, megabytes / seconds(t0, t1), megabytes / seconds(t1, t2), builderRates.c_str(),
                PeakKiB(), before, ok ? "round trip ok" : "ROUND TRIP FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {32, 256};

    CompareInMemory();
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
