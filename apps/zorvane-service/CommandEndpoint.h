#pragma once

#include "protocol/ServiceRequests.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::service {

class AccountStore;
class CatalogueStore;
class Outbox;

// Answers one unscrambled command text with the text of one JSON object: the service's whole
// command language, without HTTP. Nothing that arrives is trusted: a text that is not a
// command, names an unknown command or lacks a field gets {"error": "..."}.
class CommandEndpoint
{
public:
    struct Reply
    {
        std::string Command; // the command's name when known, for the request log; else empty
        std::string Json;
        bool Refused = false; // not a well-formed command: {"error": "..."}
    };

    CommandEndpoint(AccountStore& accounts, CatalogueStore& catalogue, Outbox& outbox);

    Reply Handle(std::string_view commandText);

private:
    Reply Answer(const protocol::VerifyLoaderRequest& request);
    Reply Answer(const protocol::VerifyUserRequest& request);
    Reply Answer(const protocol::RecoverPasswordRequest& request);
    Reply Answer(const protocol::SetPasswordRequest& request);
    Reply Answer(const protocol::GetVersionsRequest& request);
    Reply Answer(const protocol::GetVersionRequest& request);
    Reply Answer(const protocol::GetModulesRequest& request);
    Reply Answer(const protocol::GetModulesByDateRequest& request);
    Reply Modules(const protocol::Credentials& account, const std::optional<std::string>& upToDate);
    bool Verify(const protocol::Credentials& account);

    AccountStore& m_accounts;
    CatalogueStore& m_catalogue;
    Outbox& m_outbox;
};

} // namespace zorvane::service
