#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Botan {
class BlockCipher;
}

namespace zorvane::protocol {

// The cipher of downloaded packages: Twofish keyed with the SHA-1 digest of the key text
// (zero-padded to 24 bytes), CBC whose initial vector is the encryption of the zero block, and
// a final partial block XORed with the encryption of the last chaining block. The output is
// exactly as long as the input. Streaming: memory stays fixed whatever the size.
class PackageCipher
{
public:
    enum class Direction
    {
        Encipher,
        Decipher,
    };

    static constexpr size_t kBlockSize = 16;

    PackageCipher(std::string_view keyText, Direction direction);
    ~PackageCipher(); // wipes the key schedule
    PackageCipher(const PackageCipher&) = delete;
    PackageCipher& operator=(const PackageCipher&) = delete;

    // Processes `input`, appending the result to `output`. Up to 15 bytes are held back until
    // more input or Finish() shows whether they are the final partial block.
    void Update(std::span<const uint8_t> input, std::vector<uint8_t>& output);
    void Finish(std::vector<uint8_t>& output);

    // The same into a caller's buffer, which nothing zero-fills: `output` must not overlap
    // `input` and needs room for input.size() + kBlockSize - 1 bytes (Finish: kBlockSize - 1).
    // Both give the number of bytes written.
    size_t Update(std::span<const uint8_t> input, std::span<uint8_t> output);
    size_t Finish(std::span<uint8_t> output);

    // Deciphering one stream in slices on several threads at once. Deciphering a block needs only
    // the cipher block before it, so a slice of whole blocks is deciphered given the last cipher
    // block of the slice before (the initial vector for the first). Const and safe from any
    // number of threads: the key schedule is only read.
    using Block = std::array<uint8_t, kBlockSize>;
    Block InitialVector() const { return m_iv; }
    // `out` has room for blocks.size() bytes, which is a multiple of kBlockSize.
    void DecipherSlice(const Block& previous, std::span<const uint8_t> blocks, uint8_t* out) const;
    // The final partial block, fewer than kBlockSize bytes, given the last whole cipher block.
    void FinishSlice(const Block& previous, std::span<const uint8_t> tail, uint8_t* out) const;

    // Whole buffer at once, for small data and tests.
    static std::vector<uint8_t> Transform(std::string_view keyText, Direction direction,
                                          std::span<const uint8_t> input);

    // The key text of a component: its key, "_", its version.
    static std::string KeyText(std::string_view key, std::string_view version);

private:
    void ProcessBlocks(const uint8_t* data, size_t blocks, uint8_t* out);
    void EncipherBlocks(const uint8_t* data, size_t blocks, uint8_t* out);
    void DecipherBlocks(const uint8_t* data, size_t blocks, uint8_t* out);
    void DecipherAfter(const uint8_t* previous, const uint8_t* data, size_t blocks, uint8_t* out) const;
    void FinalBlock(const uint8_t* previous, const uint8_t* tail, size_t size, uint8_t* out) const;

    std::unique_ptr<Botan::BlockCipher> m_cipher;
    Direction m_direction;
    Block m_iv;
    uint8_t m_chain[kBlockSize];
    uint8_t m_pending[kBlockSize];
    size_t m_pendingSize = 0;
    bool m_finished = false;
};

} // namespace zorvane::protocol
