// libFuzzer target for the package cipher at arbitrary lengths: deciphering what was enciphered
// gives the input back, the length never changes, and feeding it in any pieces gives the same
// bytes as one piece.
//   build/fuzz/tests/fuzz/CipherFuzzer -max_total_time=600 CORPUS_DIR tests/fuzz/seeds-cipher

#include "protocol/PackageCipher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

using zorvane::protocol::PackageCipher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: key text length; second: the piece size for streaming; the rest: key and data.
    const std::size_t keyLength = std::min<std::size_t>(data[0] % 32, size - 2);
    const std::size_t piece = 1 + data[1] % 40;
    const std::string_view key(reinterpret_cast<const char*>(data + 2), keyLength);
    const std::span<const std::uint8_t> plain(data + 2 + keyLength, size - 2 - keyLength);

    const auto sealed = PackageCipher::Transform(key, PackageCipher::Direction::Encipher, plain);
    if (sealed.size() != plain.size())
        __builtin_trap();
    const auto opened = PackageCipher::Transform(key, PackageCipher::Direction::Decipher, sealed);
    if (!std::equal(opened.begin(), opened.end(), plain.begin(), plain.end()))
        __builtin_trap();

    // Any bytes decipher (damage is found later, in the archive), streamed or not alike.
    PackageCipher stream(key, PackageCipher::Direction::Decipher);
    std::vector<std::uint8_t> streamed;
    for (std::size_t at = 0; at < plain.size(); at += piece)
        stream.Update(plain.subspan(at, std::min(piece, plain.size() - at)), streamed);
    stream.Finish(streamed);
    if (streamed != PackageCipher::Transform(key, PackageCipher::Direction::Decipher, plain))
        __builtin_trap();
    return 0;
}
