#pragma once

#include "common/Errors.h"
#include "protocol/CommaList.h"
#include "protocol/FlatReply.h"
#include "protocol/ModuleCommands.h"
#include "protocol/ReleaseCommands.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/Scrambling.h"
#include "protocol/SignedText.h"
#include "protocol/TrustedKeys.h"

#include <string>
#include <string_view>

namespace zorvane::test {

// Everything a reply body from outside goes through, shared by the fuzzer and the nasty-input
// test. Whatever the bytes, each step either reads them or fails with ReplyError. Returns false
// when a round trip that must hold for any input does not.
inline bool ExerciseReplyPath(std::string_view input)
{
    if (protocol::UnscrambleText(protocol::ScrambleText(input)) != input)
        return false;
    const auto items = protocol::ReadCommaList(input);
    if (protocol::ReadCommaList(protocol::WriteCommaList(items)) != items)
        return false;

    for (const std::string& reply : {std::string(input), protocol::UnscrambleText(input)}) {
        try {
            const FlatReply flat = FlatReply::FromText(protocol::FlattenReply(reply));
            (void)flat.Member("result");
            for (const auto& record : flat.Records())
                (void)record.Member("module_name");
            // The typed reading of getversion, archive digests included.
            for (const auto& release : protocol::GetVersionReply::Read(flat).Version) {
                for (const auto& component : release.Components)
                    (void)component.Sha256.size();
            }
            // The signed readers: each record as a release record and as a module row, checked
            // against a key whose private half nobody has. No input may pass.
            static const auto keys = *protocol::TrustedKeys::Parse(std::string(64, 'd'));
            const auto records = flat.Records();
            const auto releases = protocol::GetVersionReply::Read(flat).Version;
            const auto modules = protocol::ModulesReply::Read(flat).Modules;
            if (releases.size() != records.size() || modules.size() != records.size())
                return false;
            for (size_t i = 0; i < records.size(); ++i) {
                const auto release = protocol::ReleaseSignedText("9.4.5", records[i]);
                const auto module = protocol::ModuleSignedText(records[i]);
                if ((release && keys.Signer(*release, releases[i].Signature)) ||
                    (module && keys.Signer(*module, modules[i].Signature)))
                    return false;
            }
        } catch (const ReplyError&) {
        }
    }
    return true;
}

} // namespace zorvane::test
