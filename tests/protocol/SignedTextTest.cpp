// The texts that publishers sign and the Ed25519 checks, against fixed answers: any publishing
// tool that follows the format must produce these bytes.
#include "protocol/SignedText.h"

#include "protocol/FlatReply.h"
#include "protocol/ModuleCommands.h"
#include "protocol/ReleaseCommands.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/TrustedKeys.h"

#include <gtest/gtest.h>

namespace zorvane::protocol {
namespace {

// The JSON must yield at least one record, because front() has no meaning on an empty list.
FlatReply FirstRecord(const std::string& json)
{
    return FlatReply::FromText(FlattenReply(json)).Records().front();
}

// The text is a header line, the id line, and then one "name=value" line for each member, with
// names in lower case and in sorted order, each line ended by a line feed. A null gives an empty
// value and a number its digits. The last check takes 29 characters: 19 for the header line, 9 for
// "id=9.4.6" with its line feed, and the first letter of deploy_date.
TEST(SignedTextTest, ReleaseRecordGivesTheFormatsText)
{
    // Names in any case, a number, a null, an escaped character, a comma and "=" inside a value,
    // and the signature itself, which is left out.
    const auto record =
        FirstRecord(R"({"version":[{"zorv_signature":"00","deploy_id":"9.4.5","Deploy_Date":"2026-12-01",)"
                    R"("zorv_bin_vid":"9","zorv_bin_subvid":"45","zorv_bin_key":"a=b,c","zorv_size":12,)"
                    R"("zorv_bin_fileid":"/9.4.5/bin.dat","zorv_note":null,"zorv_dispatch":"caf\u00e9"}]})");
    EXPECT_EQ(ReleaseSignedText("9.4.5", record), "zorvane-release-v1\n"
                                                  "id=9.4.5\n"
                                                  "deploy_date=2026-12-01\n"
                                                  "deploy_id=9.4.5\n"
                                                  "zorv_bin_fileid=/9.4.5/bin.dat\n"
                                                  "zorv_bin_key=a=b,c\n"
                                                  "zorv_bin_subvid=45\n"
                                                  "zorv_bin_vid=9\n"
                                                  "zorv_dispatch=caf\xc3\xa9\n"
                                                  "zorv_note=\n"
                                                  "zorv_size=12\n");
    // The id asked for, not the record's own.
    EXPECT_EQ(ReleaseSignedText("9.4.6", record)->substr(0, 29), "zorvane-release-v1\nid=9.4.6\nd");
}

// "-" is 0x2D and "=" is 0x3D, which is why sorting whole lines would put "x-y=2" ahead of "x=1".
// A publishing tool that sorts finished lines would therefore sign other bytes.
TEST(SignedTextTest, ModuleRowIsSortedByNameNotByLine)
{
    // "x" sorts before "x-y" by name, though "x-y=" would come first by the whole line.
    const auto row =
        FirstRecord(R"({"modules":[{"x-y":"2","module_signature":"ff","x":"1","module_sha256":"ab"}]})");
    // A module text has no id line. The signature is left out, but module_sha256 stays in, so a
    // signature also vouches for the archive's digest.
    EXPECT_EQ(ModuleSignedText(row), "zorvane-module-v1\nmodule_sha256=ab\nx=1\nx-y=2\n");
}

// Were a line feed let through, the one member a with the value "1\nb=2" would give the same text
// as the two members a=1 and b=2, and one signature would fit both records. The id is held to the
// same rule.
TEST(SignedTextTest, ALineFeedInANameOrValueGivesNoText)
{
    EXPECT_EQ(ModuleSignedText(FirstRecord(R"({"modules":[{"a":"1\nb=2"}]})")), std::nullopt);
    EXPECT_EQ(ModuleSignedText(FirstRecord(R"({"modules":[{"a\nb":"1"}]})")), std::nullopt);
    EXPECT_EQ(ReleaseSignedText("9\n", FirstRecord(R"({"version":[{"a":"1"}]})")), std::nullopt);
}

// What our own service signs is the text the installer makes of the reply it sends.
TEST(SignedTextTest, OurRepliesGiveTheTextTheReaderMakes)
{
    // The signature is filled in here, so the comparison also shows that both ways of making the
    // text leave it out.
    ReleaseDownload release{"9.4", "2026-12-01", {}, "Release-3", "std", "sig"};
    release.Components[0] = {"/9.4/bin.dat", "9", "41", "key", std::string(64, 'a')};
    // The left side works from the structure and the right side from the JSON sent for it. They
    // must agree to the byte, or the installer would reject signatures made by the service.
    EXPECT_EQ(ReleaseSignedText(release),
              ReleaseSignedText("9.4", FirstRecord(GetVersionReply{{release}}.Json())));
    // Equality alone would also hold if both sides forgot the digest, so its presence is checked
    // separately.
    EXPECT_NE(ReleaseSignedText(release)->find("zorv_bin_sha256=" + std::string(64, 'a') + "\n"),
              std::string::npos);

    const ModuleRelease module{"snippets", "release-3",          "1.0", "2026-01-20", "p", "[%instance%]",
                               "Folder",   std::string(64, 'b'), "sig"};
    EXPECT_EQ(ModuleSignedText(module), ModuleSignedText(FirstRecord(ModulesReply{{module}}.Json())));
    // Pins the module text itself, which the comparison above cannot do if both sides change
    // together.
    EXPECT_EQ(ModuleSignedText(module),
              "zorvane-module-v1\nfile_or_folder=Folder\nmodule_dt=2026-01-20\n"
              "module_location=[%instance%]\nmodule_name=snippets\n"
              "module_sha256=" +
                  std::string(64, 'b') + "\nmodule_ver=1.0\nmodule_version_type=release-3\npassphrase=p\n");
}

// RFC 8032, section 7.1, tests 1 to 3: the library's Ed25519 through our own calls.
struct Rfc8032Vector
{
    // Seed and public key are 64 hex digits for 32 bytes and the signature 128 for 64 bytes,
    // whereas Message holds the raw bytes to sign.
    const char* Seed;
    const char* PublicKey;
    std::string Message;
    const char* Signature;
};

TEST(Ed25519Test, Rfc8032Vectors)
{
    const Rfc8032Vector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25"
         "bf5f0"
         "595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "\x72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387"
         "b2eae"
         "b4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "\xaf\x82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7"
         "c15e9"
         "716ed28dc027beceea1ec40a"},
    };
    for (const auto& vector : vectors) {
        // Names the vector in each failure message of this round.
        SCOPED_TRACE(vector.PublicKey);
        const auto key = SigningKey::FromSeedHex(vector.Seed);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->SeedHex(), vector.Seed);
        EXPECT_EQ(key->PublicKeyHex(), vector.PublicKey);
        // Ed25519 signatures are deterministic, so signing can be compared with a known answer and
        // not just verified.
        EXPECT_EQ(key->SignHex(vector.Message), vector.Signature);
        EXPECT_TRUE(ed25519::Verify(vector.PublicKey, vector.Message, vector.Signature));
        EXPECT_FALSE(ed25519::Verify(vector.PublicKey, vector.Message + "x", vector.Signature));
        std::string flipped = vector.Signature;
        // The digit is swapped for a different one that is still lower-case hex, so the signature
        // keeps its form and it is the verification that has to refuse it.
        flipped[5] = flipped[5] == '0' ? '1' : '0';
        EXPECT_FALSE(ed25519::Verify(vector.PublicKey, vector.Message, flipped));
    }
    // Only lower-case hex of the right length is a key or a signature.
    const Rfc8032Vector& first = vectors[0];
    // The first digit is "e", so "E" stands for the same value: the bytes are right and just the
    // spelling is refused.
    std::string upper = first.Signature;
    upper[0] = 'E';
    EXPECT_FALSE(ed25519::Verify(first.PublicKey, first.Message, upper));
    // Dropping two digits leaves a key of 31 bytes.
    EXPECT_FALSE(ed25519::Verify(std::string(first.PublicKey).substr(2), first.Message, first.Signature));
    EXPECT_FALSE(SigningKey::FromSeedHex("9d61"));
}

TEST(TrustedKeysTest, ParseAndSigner)
{
    const auto one = SigningKey::Generate();
    const auto two = SigningKey::Generate();
    EXPECT_NE(one.PublicKeyHex(), two.PublicKeyHex());

    // An empty list, or one of blanks and commas, is a valid result without keys; it differs from
    // the failed parse further down, which gives no result at all.
    EXPECT_TRUE(TrustedKeys::Parse("")->Empty());
    EXPECT_TRUE(TrustedKeys::Parse(" , ")->Empty());
    std::string upper = one.PublicKeyHex();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first key is given twice, once in upper case, with blanks and a tab around the entries.
    // Parse trims, turns to lower case and drops the repeat, keeping the order in which keys first
    // appear.
    const auto both =
        TrustedKeys::Parse(" " + upper + " ,\t" + two.PublicKeyHex() + "," + one.PublicKeyHex());
    ASSERT_TRUE(both);
    EXPECT_EQ(both->Keys(), (std::vector<std::string>{one.PublicKeyHex(), two.PublicKeyHex()}));

    std::string bad;
    // One bad entry fails the whole list instead of being skipped, and the entry is handed back
    // for the error message.
    EXPECT_FALSE(TrustedKeys::Parse(one.PublicKeyHex() + ",xyz", &bad));
    EXPECT_EQ(bad, "xyz");
    EXPECT_FALSE(TrustedKeys::Parse(one.PublicKeyHex().substr(1)));

    // Either key's signature counts; a signature over other text, or by another key, does not.
    EXPECT_EQ(both->Signer("text", two.SignHex("text")), two.PublicKeyHex());
    // The result is the public key that verified the signature, so a caller can tell which of the
    // keys signed.
    EXPECT_EQ(both->Signer("text", one.SignHex("text")), one.PublicKeyHex());
    EXPECT_EQ(both->Signer("text!", one.SignHex("text")), std::nullopt);
    EXPECT_EQ(TrustedKeys::Parse(one.PublicKeyHex())->Signer("text", two.SignHex("text")), std::nullopt);
    // An unsigned text has no signer even though there are keys to try.
    EXPECT_EQ(both->Signer("text", ""), std::nullopt);
    EXPECT_EQ(TrustedKeys::ShortName(one.PublicKeyHex()), one.PublicKeyHex().substr(0, 16));
}

} // namespace
} // namespace zorvane::protocol
