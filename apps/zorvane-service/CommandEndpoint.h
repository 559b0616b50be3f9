#pragma once

#include "protocol/ServiceRequests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::service {

class AccountStore;
class CatalogueStore;
class Outbox;
class Throttle;

// Answers one unscrambled command text with the text of one JSON value: the service's whole
// command language, without HTTP. Nothing that arrives is trusted: a text that is not a
// command, names an unknown command or lacks a field gets {"error": "..."}.
//
// An attempt that the throttle turns away must not read as a wrong password or an empty
// catalogue: log-ons and catalogue commands get a JSON text ("too many attempts, wait 15 s"),
// which the installer cannot take for an answer and shows as the service's refusal; an
// activation gets setpsw's own refusal, {"error": "too many attempts, wait 15 s"}.
class CommandEndpoint
{
public:
    struct Reply
    {
        std::string Command; // the command's name when known, for the request log; else empty
        std::string Json;
        bool Refused = false;   // not a well-formed command, or throttled
        int64_t RetryAfter = 0; // throttled: the seconds to wait
    };

    CommandEndpoint(AccountStore& accounts, CatalogueStore& catalogue, Outbox& outbox, Throttle& throttle);

    // `client` is the address the request came from; the throttle counts per address too.
    Reply Handle(std::string_view commandText, std::string_view client);

private:
    enum class Verdict
    {
        Granted,
        Denied,
        Throttled,
    };
    struct Verification
    {
        Verdict Outcome;
        int64_t RetryAfter; // when throttled
    };

    Reply Answer(const protocol::VerifyLoaderRequest& request, std::string_view client);
    Reply Answer(const protocol::VerifyUserRequest& request, std::string_view client);
    Reply Answer(const protocol::RecoverPasswordRequest& request, std::string_view client);
    Reply Answer(const protocol::SetPasswordRequest& request, std::string_view client);
    Reply Answer(const protocol::GetVersionsRequest& request, std::string_view client);
    Reply Answer(const protocol::GetVersionRequest& request, std::string_view client);
    Reply Answer(const protocol::GetModulesRequest& request, std::string_view client);
    Reply Answer(const protocol::GetModulesByDateRequest& request, std::string_view client);
    Reply Modules(const protocol::Credentials& account, const std::optional<std::string>& upToDate,
                  std::string_view client);
    Verification Verify(const protocol::Credentials& account, std::string_view client);

    AccountStore& m_accounts;
    CatalogueStore& m_catalogue;
    Outbox& m_outbox;
    Throttle& m_throttle;
};

} // namespace zorvane::service
