#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane::protocol {

// Replies are a flat object with arrays of flat records; anything far beyond that is refused
// before it can cost stack depth or quadratic member lookups.
inline constexpr int kMaxReplyNesting = 32;
inline constexpr std::size_t kMaxMembersPerObject = 1024;

// The ServiceReply (the text of one JSON object) as a comma list of items, in member order:
// "name=value" for each member that is not an array, and for each element of each array member
// one record item, the comma list of that element's "name=value" pairs. Strings are taken
// unchanged, other scalars as their JSON text, null as empty text, nested arrays and objects as
// their JSON text; an array element that is not an object gives its own text as the item.
// An empty text gives an empty result. Throws ReplyError when the text is not JSON, not an
// object, or nested or wide beyond the limits above.
std::string FlattenReply(std::string_view serviceReply);

} // namespace zorvane::protocol
