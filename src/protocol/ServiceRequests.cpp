/*
 * Turns a command text into one typed request, or into the error to answer with. The text is split
 * into fields, the CMD value is compared with the name of each request type in turn, and the type
 * that matches reads its own fields. Request and error travel in the same RequestReading.
 */
#include "protocol/ServiceRequests.h"

#include "common/Text.h"
#include "protocol/WireFields.h"

namespace zorvane::protocol {

namespace {

template <class Request>
bool ReadAs(const CommandFields& fields, std::string_view name, RequestReading& reading)
{
    if (!text::EqualsIgnoreAsciiCase(Request::kName, name))
        return false;
    reading.Command = std::string(Request::kName);
    // A matching name whose fields are refused leaves Request empty and Error filled by
    // FromFields. The result is still true, so that "unknown command" does not replace that error.
    if (auto request = Request::FromFields(fields, reading.Error))
        reading.Request = std::move(*request);
    return true;
}

// One try per alternative of ServiceRequest, so that a command added there is read here.
template <class... Requests>
bool ReadAny(const CommandFields& fields, std::string_view name, RequestReading& reading,
             std::variant<Requests...>*)
{
    // The fold stops at the first type whose name matches.
    return (ReadAs<Requests>(fields, name, reading) || ...);
}

} // namespace

RequestReading ReadRequest(std::string_view commandText)
{
    RequestReading reading;
    if (commandText.empty()) {
        reading.Error = "empty command";
        return reading;
    }
    const auto fields = CommandFields::Parse(commandText, reading.Error);
    if (!fields)
        return reading;
    if (!fields->Has(wire::kCommand)) {
        reading.Error = "missing command (CMD)";
        return reading;
    }
    // The null pointer is never read; its type alone lets ReadAny deduce the list of request
    // types.
    if (!ReadAny(*fields, fields->Value(wire::kCommand), reading, static_cast<ServiceRequest*>(nullptr)))
        reading.Error = "unknown command";
    return reading;
}

std::string ErrorReply::Json() const
{
    return wire::Text(wire::Json{{"error", Message}});
}

} // namespace zorvane::protocol
