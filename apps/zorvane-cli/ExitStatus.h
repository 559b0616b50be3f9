#pragma once

namespace zorvane::cli {

// 0 done; 1 refused or failed; 2 bad usage, unreachable service or bad input from outside.
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;
inline constexpr int kTrouble = 2;

} // namespace zorvane::cli
