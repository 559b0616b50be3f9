#include "protocol/PackageCipher.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>

#include <cstring>
#include <stdexcept>

namespace zorvane::protocol {

PackageCipher::PackageCipher(std::string_view keyText, Direction direction)
    : m_cipher(Botan::BlockCipher::create_or_throw("Twofish")), m_direction(direction)
{
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(keyText.data()), keyText.size());
    Botan::secure_vector<uint8_t> key = sha1->final();
    // Twofish pads a 160-bit key with zero bytes to 192 bits; Botan wants the padded form.
    key.resize(24, 0);
    m_cipher->set_key(key);

    std::memset(m_chain, 0, sizeof m_chain);
    m_cipher->encrypt(m_chain); // the initial vector
}

PackageCipher::~PackageCipher()
{
    m_cipher->clear();
    Botan::secure_scrub_memory(m_chain, sizeof m_chain);
    Botan::secure_scrub_memory(m_pending, sizeof m_pending);
}

void PackageCipher::ProcessBlocks(const uint8_t* data, size_t blocks, std::vector<uint8_t>& output)
{
    const size_t start = output.size();
    output.resize(start + blocks * kBlockSize);
    uint8_t* out = output.data() + start;

    if (m_direction == Direction::Encipher) {
        for (size_t b = 0; b < blocks; ++b) {
            for (size_t i = 0; i < kBlockSize; ++i)
                m_chain[i] ^= data[b * kBlockSize + i];
            m_cipher->encrypt(m_chain);
            std::memcpy(out + b * kBlockSize, m_chain, kBlockSize);
        }
        return;
    }

    // Deciphering needs no chaining between block decryptions, so it runs in bulk, and so does
    // the chaining XOR: block b takes input block b-1, i.e. the output from its second block on
    // is XORed with the input shifted by one block. Byte by byte, block by block, that XOR cost
    // more than the decryption.
    m_cipher->decrypt_n(data, out, blocks);
    Botan::xor_buf(out, m_chain, kBlockSize);
    Botan::xor_buf(out + kBlockSize, data, (blocks - 1) * kBlockSize);
    std::memcpy(m_chain, data + (blocks - 1) * kBlockSize, kBlockSize);
}

void PackageCipher::Update(std::span<const uint8_t> input, std::vector<uint8_t>& output)
{
    if (m_finished)
        throw std::logic_error("PackageCipher used after Finish");
    size_t offset = 0;
    if (m_pendingSize > 0) {
        const size_t take = std::min(kBlockSize - m_pendingSize, input.size());
        std::memcpy(m_pending + m_pendingSize, input.data(), take);
        m_pendingSize += take;
        offset = take;
        if (m_pendingSize < kBlockSize)
            return;
        ProcessBlocks(m_pending, 1, output);
        m_pendingSize = 0;
    }
    const size_t blocks = (input.size() - offset) / kBlockSize;
    if (blocks > 0)
        ProcessBlocks(input.data() + offset, blocks, output);
    offset += blocks * kBlockSize;
    m_pendingSize = input.size() - offset;
    if (m_pendingSize > 0)
        std::memcpy(m_pending, input.data() + offset, m_pendingSize);
}

void PackageCipher::Finish(std::vector<uint8_t>& output)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_pendingSize == 0)
        return;
    // The same in both directions: XOR with the encryption of the last ciphertext block.
    uint8_t mask[kBlockSize];
    std::memcpy(mask, m_chain, kBlockSize);
    m_cipher->encrypt(mask);
    for (size_t i = 0; i < m_pendingSize; ++i)
        output.push_back(static_cast<uint8_t>(m_pending[i] ^ mask[i]));
    Botan::secure_scrub_memory(mask, sizeof mask);
    m_pendingSize = 0;
}

std::vector<uint8_t> PackageCipher::Transform(std::string_view keyText, Direction direction,
                                              std::span<const uint8_t> input)
{
    PackageCipher cipher(keyText, direction);
    std::vector<uint8_t> output;
    output.reserve(input.size());
    cipher.Update(input, output);
    cipher.Finish(output);
    return output;
}

std::string PackageCipher::KeyText(std::string_view key, std::string_view version)
{
    std::string text(key);
    text += '_';
    text += version;
    return text;
}

} // namespace zorvane::protocol
