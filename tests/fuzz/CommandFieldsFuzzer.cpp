// libFuzzer target, service side: the command text an installer posts, read field by field and
// as a request.

#include "fuzz/FuzzInput.h"

#include "protocol/CommandFields.h"
#include "protocol/ServiceRequests.h"

#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane::protocol;
    const std::string_view text = zorvane::fuzz::Text(data, size);
    const RequestReading reading = ReadRequest(text);
    // Either a request or the reason for the refusal, never both, never neither.
    if (reading.Request.has_value() == !reading.Error.empty())
        __builtin_trap();
    // A request read from a text is written back as a text that reads as the same request.
    if (reading.Request) {
        std::visit(
            [&](const auto& request) {
                const RequestReading again = ReadRequest(request.Command().Text());
                if (!again.Request || !(*again.Request == *reading.Request))
                    __builtin_trap();
            },
            *reading.Request);
    }

    std::string error;
    const auto fields = CommandFields::Parse(text, error);
    if (!fields) {
        if (error.empty() || reading.Request)
            __builtin_trap();
        return 0;
    }
    // Every field that the text names can be read back.
    for (const auto& field : zorvane::fuzz::Fields(text, ';')) {
        const auto equals = field.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = field.substr(0, equals);
        if (!fields->Has(key) || fields->Value(key) != field.substr(equals + 1))
            __builtin_trap();
    }
    return 0;
}
