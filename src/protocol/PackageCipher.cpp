/*
 * Enciphers or deciphers a byte stream with Twofish in chained 16-byte blocks, giving exactly as
 * many bytes as it takes in. The constructor derives the key and the initial vector from a text;
 * Update then processes whole blocks and holds back the remainder, which Finish handles as a short
 * last block. m_chain carries the last ciphertext block between calls, so one object must receive
 * its input in order. DecipherSlice and FinishSlice get that block from the caller instead and
 * leave the running state alone.
 */
#include "protocol/PackageCipher.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zorvane::protocol {

PackageCipher::PackageCipher(std::string_view keyText, Direction direction)
    : m_cipher(Botan::BlockCipher::create_or_throw("Twofish")), m_direction(direction)
{
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(keyText.data()), keyText.size());
    // SHA-1 gives 20 bytes, so the resize below adds four zero bytes.
    Botan::secure_vector<uint8_t> key = sha1->final();
    // Twofish pads a 160-bit key with zero bytes to 192 bits; Botan wants the padded form.
    key.resize(24, 0);
    m_cipher->set_key(key);

    std::memset(m_chain, 0, sizeof m_chain);
    m_cipher->encrypt(m_chain); // the initial vector
    // Kept separately because m_chain moves on with the first block processed.
    std::memcpy(m_iv.data(), m_chain, kBlockSize);
}

PackageCipher::~PackageCipher()
{
    m_cipher->clear();
    Botan::secure_scrub_memory(m_chain, sizeof m_chain);
    Botan::secure_scrub_memory(m_pending, sizeof m_pending);
    Botan::secure_scrub_memory(m_iv.data(), m_iv.size());
}

void PackageCipher::ProcessBlocks(const uint8_t* data, size_t blocks, uint8_t* out)
{
    if (m_direction == Direction::Encipher)
        EncipherBlocks(data, blocks, out);
    else
        DecipherBlocks(data, blocks, out);
}

void PackageCipher::EncipherBlocks(const uint8_t* data, size_t blocks, uint8_t* out)
{
    // Each block needs the one before: serial by nature.
    for (size_t b = 0; b < blocks; ++b, data += kBlockSize, out += kBlockSize) {
        // m_chain holds the previous ciphertext block, or the initial vector at first. Mixing in
        // the plain block and enciphering in place leaves the new ciphertext block there for the
        // next turn.
        Botan::xor_buf(m_chain, data, kBlockSize);
        m_cipher->encrypt_n(m_chain, m_chain, 1);
        std::memcpy(out, m_chain, kBlockSize);
    }
}

void PackageCipher::DecipherBlocks(const uint8_t* data, size_t blocks, uint8_t* out)
{
    if (blocks == 0)
        return;
    DecipherAfter(m_chain, data, blocks, out);
    // The chain continues from ciphertext, that is from the input here, not the output. It is read
    // after out has been written, so the two buffers must not overlap.
    std::memcpy(m_chain, data + (blocks - 1) * kBlockSize, kBlockSize);
}

void PackageCipher::DecipherAfter(const uint8_t* previous, const uint8_t* data, size_t blocks,
                                  uint8_t* out) const
{
    // Deciphering needs no chaining between block decryptions, so it runs in bulk: block b is
    // XORed with input block b-1, i.e. the output from its second block on with the input
    // shifted by one block. In slices that stay in the cache between the two passes.
    constexpr size_t kSlice = 4096;
    while (blocks > 0) {
        // 4096 blocks of 16 bytes make slices of 64 KiB.
        const size_t n = std::min(blocks, kSlice);
        m_cipher->decrypt_n(data, out, n);
        Botan::xor_buf(out, previous, kBlockSize);
        // The first block was handled above with the block before the slice. For n = 3, output
        // blocks 1 and 2 are XORed with input blocks 0 and 1; for n = 1 the length is zero.
        Botan::xor_buf(out + kBlockSize, data, (n - 1) * kBlockSize);
        // Must be taken before data advances: it is the last ciphertext block of this slice,
        // needed by the first block of the next.
        previous = data + (n - 1) * kBlockSize;
        data += n * kBlockSize;
        out += n * kBlockSize;
        blocks -= n;
    }
}

void PackageCipher::FinalBlock(const uint8_t* previous, const uint8_t* tail, size_t size, uint8_t* out) const
{
    // The same in both directions: XOR with the encryption of the last ciphertext block.
    uint8_t mask[kBlockSize];
    // The tail is shorter than a block, so it is XORed with the start of a mask instead of being
    // padded. Doing the same again restores it, which is why encrypt_n serves for deciphering too.
    m_cipher->encrypt_n(previous, mask, 1);
    Botan::xor_buf(out, tail, mask, size);
    Botan::secure_scrub_memory(mask, sizeof mask);
}

void PackageCipher::DecipherSlice(const Block& previous, std::span<const uint8_t> blocks, uint8_t* out) const
{
    // Only the last piece of a stream may be shorter than a block, and that goes through
    // FinishSlice.
    if (blocks.size() % kBlockSize != 0)
        throw std::logic_error("PackageCipher slice is not made of whole blocks");
    DecipherAfter(previous.data(), blocks.data(), blocks.size() / kBlockSize, out);
}

void PackageCipher::FinishSlice(const Block& previous, std::span<const uint8_t> tail, uint8_t* out) const
{
    if (tail.size() >= kBlockSize)
        throw std::logic_error("PackageCipher final block too long");
    FinalBlock(previous.data(), tail.data(), tail.size(), out);
}

size_t PackageCipher::Update(std::span<const uint8_t> input, std::span<uint8_t> output)
{
    if (m_finished)
        throw std::logic_error("PackageCipher used after Finish");
    // Up to 15 held bytes can come out along with the input: 15 held and 17 new give 32 bytes,
    // which is 17 + 15.
    if (output.size() < input.size() + kBlockSize - 1)
        throw std::logic_error("PackageCipher output buffer too small");
    size_t offset = 0;
    size_t written = 0;
    if (m_pendingSize > 0) {
        // Fills up the held block first. With 10 bytes held and 30 new, 6 complete that block, 16
        // more form another, and 8 are held for the next call.
        const size_t take = std::min(kBlockSize - m_pendingSize, input.size());
        if (take > 0) // an empty span may have no data pointer
            std::memcpy(m_pending + m_pendingSize, input.data(), take);
        m_pendingSize += take;
        offset = take;
        if (m_pendingSize < kBlockSize)
            return 0;
        ProcessBlocks(m_pending, 1, output.data());
        written = kBlockSize;
        m_pendingSize = 0;
    }
    const size_t blocks = (input.size() - offset) / kBlockSize;
    if (blocks > 0)
        ProcessBlocks(input.data() + offset, blocks, output.data() + written);
    offset += blocks * kBlockSize;
    written += blocks * kBlockSize;
    m_pendingSize = input.size() - offset;
    if (m_pendingSize > 0)
        std::memcpy(m_pending, input.data() + offset, m_pendingSize);
    return written;
}

size_t PackageCipher::Finish(std::span<uint8_t> output)
{
    // A repeated call writes nothing, whereas Update after Finish throws.
    if (m_finished)
        return 0;
    m_finished = true;
    if (m_pendingSize == 0)
        return 0;
    if (output.size() < m_pendingSize)
        throw std::logic_error("PackageCipher output buffer too small");
    FinalBlock(m_chain, m_pending, m_pendingSize, output.data());
    const size_t written = m_pendingSize;
    m_pendingSize = 0;
    return written;
}

void PackageCipher::Update(std::span<const uint8_t> input, std::vector<uint8_t>& output)
{
    const size_t start = output.size();
    // Appends after what the vector already holds: it grows to the largest possible result, then
    // shrinks to the bytes actually written.
    output.resize(start + input.size() + kBlockSize - 1);
    output.resize(start + Update(input, std::span(output).subspan(start)));
}

void PackageCipher::Finish(std::vector<uint8_t>& output)
{
    const size_t start = output.size();
    output.resize(start + kBlockSize - 1);
    output.resize(start + Finish(std::span(output).subspan(start)));
}

std::vector<uint8_t> PackageCipher::Transform(std::string_view keyText, Direction direction,
                                              std::span<const uint8_t> input)
{
    PackageCipher cipher(keyText, direction);
    std::vector<uint8_t> output;
    output.reserve(input.size());
    // The order matters: Finish writes the remainder that Update held back, so without it up to 15
    // bytes would be lost.
    cipher.Update(input, output);
    cipher.Finish(output);
    return output;
}

// The key "abc" with version "1.2" gives "abc_1.2"; both sides must build the same text to arrive
// at the same cipher key.
std::string PackageCipher::KeyText(std::string_view key, std::string_view version)
{
    std::string text(key);
    text += '_';
    text += version;
    return text;
}

} // namespace zorvane::protocol
