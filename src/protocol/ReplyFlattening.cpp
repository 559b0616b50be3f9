#include "protocol/ReplyFlattening.h"

#include "common/Errors.h"
#include "protocol/CommaList.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zorvane::protocol {

namespace {

using Json = nlohmann::ordered_json;

Json ParseGuarded(std::string_view text)
{
    // Members counted per open container; arrays take a slot too so that pops stay paired.
    std::vector<std::size_t> members;
    const Json::parser_callback_t guard = [&members](int depth, Json::parse_event_t event, Json&) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            if (depth >= kMaxReplyNesting)
                throw ReplyError("The service's reply is nested too deeply");
            members.push_back(0);
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (!members.empty())
                members.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!members.empty() && ++members.back() > kMaxMembersPerObject)
                throw ReplyError("The service's reply has an object with too many members");
            break;
        case Json::parse_event_t::value:
            break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), guard);
    } catch (const Json::exception& e) {
        throw ReplyError(std::string("The service's reply is not JSON: ") + e.what());
    }
}

std::string TextForm(const Json& value)
{
    if (value.is_string())
        return value.get_ref<const std::string&>();
    if (value.is_null())
        return {};
    // The parser accepts valid UTF-8 only, but a dump must never throw on what got through.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Pair(const std::string& name, const Json& value)
{
    return name + "=" + TextForm(value);
}

std::string Record(const Json& element)
{
    if (!element.is_object())
        return TextForm(element);
    std::vector<std::string> pairs;
    pairs.reserve(element.size());
    for (const auto& [name, value] : element.items())
        pairs.push_back(Pair(name, value));
    return WriteCommaList(pairs);
}

} // namespace

std::string FlattenReply(std::string_view serviceReply)
{
    if (serviceReply.empty())
        return {};
    const Json reply = ParseGuarded(serviceReply);
    // A text instead of an object is how the service refuses a request it did not answer
    // ("too many attempts, wait 15 s"): shown as it is, not read as an answer.
    if (reply.is_string()) {
        std::string said;
        for (unsigned char c : reply.get_ref<const std::string&>().substr(0, 200))
            said += c < 32 || c == 127 ? '?' : static_cast<char>(c);
        throw ReplyError("The application server refused the request: " + said);
    }
    if (!reply.is_object())
        throw ReplyError(std::string("The service's reply is not a JSON object but ") + reply.type_name());

    std::vector<std::string> items;
    for (const auto& [name, value] : reply.items()) {
        if (value.is_array()) {
            for (const auto& element : value)
                items.push_back(Record(element));
        } else {
            items.push_back(Pair(name, value));
        }
    }
    return WriteCommaList(items);
}

} // namespace zorvane::protocol
