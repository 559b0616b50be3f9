#pragma once

#include "protocol/ServiceRequests.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::service {

class AccountStore;
class CatalogueStore;
class Outbox;
class Throttle;

// Answers one unscrambled command text with the text of one JSON object: the service's whole
// command language, without HTTP. Nothing that arrives is trusted: a text that is not a
// command, names an unknown command or lacks a field gets {"error": "..."}, and so does a log-on
// or activation that the throttle turns away (the installer reads it as "not accepted").
class CommandEndpoint
{
public:
    struct Reply
    {
        std::string Command; // the command's name when known, for the request log; else empty
        std::string Json;
        bool Refused = false; // not a well-formed command, or throttled: {"error": "..."}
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
    Verdict Verify(const protocol::Credentials& account, std::string_view client);

    AccountStore& m_accounts;
    CatalogueStore& m_catalogue;
    Outbox& m_outbox;
    Throttle& m_throttle;
};

} // namespace zorvane::service
