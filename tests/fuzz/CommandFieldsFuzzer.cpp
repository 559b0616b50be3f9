// libFuzzer target, service side: the command text an installer posts, read field by field.

#include "fuzz/FuzzInput.h"

#include "CommandFields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane::service;
    const std::string_view text = zorvane::fuzz::Text(data, size);
    std::string error;
    const auto fields = CommandFields::Parse(text, error);
    if (!fields) {
        if (error.empty())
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
