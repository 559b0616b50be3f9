/*
 * Pins down the byte-exact output of PackageCipher, so that data enciphered earlier stays
 * readable. The tests build on each other: first the Twofish block cipher from Botan alone, then
 * the mode rebuilt by hand on top of it, then a fixed result. The last two check that deciphering
 * undoes enciphering at many lengths and that feeding data through Update and Finish gives the
 * same bytes as one Transform call.
 */
#include "protocol/PackageCipher.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/hex.h>

#include <gtest/gtest.h>

#include <numeric>

namespace zorvane::protocol {
namespace {

// Gives repeatable test data. The shifted index keeps it from repeating every 256 bytes: byte 0 is
// 7, while byte 256 is 7 ^ 1 = 6, so swapped or repeated stretches show up.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
    return data;
}

// This uses only the library, so a failure here lies below PackageCipher and explains failures in
// the tests that follow.
TEST(PackageCipherTest, TwofishKnownAnswerWith24ByteKey)
{
    auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
    twofish->set_key(Botan::hex_decode("0123456789ABCDEFFEDCBA98765432100011223344556677"));
    std::vector<uint8_t> block(16, 0);
    twofish->encrypt(block.data());
    EXPECT_EQ(Botan::hex_encode(block), "CFD1D2E5A9BE9CDF501F13B892BD2248");
}

// The mode worked out by hand with the raw block cipher: key = SHA-1 of the key text padded to
// 24 bytes, IV = E(0), C1 = E(P1 ^ IV), last partial block = P2 ^ E(C1).
TEST(PackageCipherTest, ModeMatchesHandComputation)
{
    const std::string keyText = "secret_3";
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    auto key = sha1->process(keyText);
    // SHA-1 gives 20 bytes, so four zero bytes are added to reach the 24-byte key.
    key.resize(24, 0);
    auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
    twofish->set_key(key);

    // 20 bytes make one whole block and a tail of 4, so both the chaining and the partial block
    // are covered.
    const auto plain = Pattern(20);
    std::vector<uint8_t> iv(16, 0);
    twofish->encrypt(iv.data());
    std::vector<uint8_t> c1(16);
    for (size_t i = 0; i < 16; ++i)
        c1[i] = plain[i] ^ iv[i];
    twofish->encrypt(c1.data());
    // The tail is masked with the enciphered previous cipher block. Only the first 4 of the 16
    // mask bytes are used, which is why the output is as long as the input.
    std::vector<uint8_t> mask = c1;
    twofish->encrypt(mask.data());
    std::vector<uint8_t> expected = c1;
    for (size_t i = 0; i < 4; ++i)
        expected.push_back(plain[16 + i] ^ mask[i]);

    EXPECT_EQ(PackageCipher::Transform(keyText, PackageCipher::Direction::Encipher, plain), expected);
    // A short input has no whole block: it is masked with E(IV).
    const auto shortPlain = Pattern(5);
    // The IV stands in for the previous cipher block, so the same tail rule applies.
    std::vector<uint8_t> ivMask = iv;
    twofish->encrypt(ivMask.data());
    std::vector<uint8_t> shortExpected;
    for (size_t i = 0; i < 5; ++i)
        shortExpected.push_back(shortPlain[i] ^ ivMask[i]);
    EXPECT_EQ(PackageCipher::Transform(keyText, PackageCipher::Direction::Encipher, shortPlain),
              shortExpected);
}

// Catches any change of key derivation, chaining, initial vector or final partial block.
TEST(PackageCipherTest, FixedVector)
{
    // 36 bytes are two whole blocks and a tail of 4, so the second block also depends on the
    // first.
    const std::string plain = "Zorvane package cipher vector: 36 b.";
    const auto bytes = std::vector<uint8_t>(plain.begin(), plain.end());
    const auto enciphered = PackageCipher::Transform("k3y_9.4", PackageCipher::Direction::Encipher, bytes);
    EXPECT_EQ(Botan::hex_encode(enciphered),
              "DABAEB01B8BC045B5C3EA9739AC3903DDACD600D7CAB149CBD077181D13729C475BCA042");
}

TEST(PackageCipherTest, RoundTripsKeepTheLength)
{
    // The sizes lie on and around the 16-byte block limit, and the largest is 65536 blocks plus a
    // tail of 5.
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{1048576 + 5}}) {
        const auto plain = Pattern(size);
        const auto enciphered =
            PackageCipher::Transform("key_1.2", PackageCipher::Direction::Encipher, plain);
        ASSERT_EQ(enciphered.size(), size);
        // Below one block a byte is only masked, and a zero mask byte would leave it unchanged, so
        // a difference is not demanded there.
        if (size >= 16) {
            EXPECT_NE(enciphered, plain);
        }
        EXPECT_EQ(PackageCipher::Transform("key_1.2", PackageCipher::Direction::Decipher, enciphered), plain)
            << size;
        // A different key text never gives the plain text back.
        if (size > 0) {
            EXPECT_NE(PackageCipher::Transform("key_1.3", PackageCipher::Direction::Decipher, enciphered),
                      plain);
        }
    }
}

TEST(PackageCipherTest, StreamingInOddPiecesEqualsWholeBuffer)
{
    const auto plain = Pattern(1000);
    const auto whole = PackageCipher::Transform("abc_1", PackageCipher::Direction::Encipher, plain);
    for (auto direction : {PackageCipher::Direction::Encipher, PackageCipher::Direction::Decipher}) {
        const auto& input = direction == PackageCipher::Direction::Encipher ? plain : whole;
        PackageCipher cipher("abc_1", direction);
        std::vector<uint8_t> output;
        size_t offset = 0;
        // The piece sizes run 1, 4, 13, 3, 10, 31 and so on, never above 37. The third piece
        // already crosses a block limit, since 1 + 4 + 13 = 18.
        for (size_t piece = 1; offset < input.size(); piece = piece * 3 % 37 + 1) {
            const size_t n = std::min(piece, input.size() - offset);
            cipher.Update(std::span(input).subspan(offset, n), output);
            offset += n;
        }
        // 1000 bytes are 62 blocks and a tail of 8, so the output is compared only after Finish
        // has closed the stream.
        cipher.Finish(output);
        EXPECT_EQ(output, direction == PackageCipher::Direction::Encipher ? whole : plain);
    }
}

} // namespace
} // namespace zorvane::protocol
