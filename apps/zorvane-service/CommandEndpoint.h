#pragma once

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

    // The installer version that this service accepts.
    static constexpr std::string_view kAcceptedLoaderVersion = "1";

    CommandEndpoint(AccountStore& accounts, CatalogueStore& catalogue, Outbox& outbox);

    Reply Handle(std::string_view commandText);

private:
    AccountStore& m_accounts;
    CatalogueStore& m_catalogue;
    Outbox& m_outbox;
};

} // namespace zorvane::service
