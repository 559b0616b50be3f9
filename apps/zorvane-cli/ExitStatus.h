#pragma once

namespace zorvane::cli {

// 0 done; 1 refused or failed; 2 bad usage, unreachable service or bad input from outside;
// 3 another installer works on the installation (nothing was done); 4 a release or module is not
// signed by a trusted key (nothing of it was fetched); 130 stopped by Ctrl-C or SIGTERM, with the
// work taken back.
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;
inline constexpr int kTrouble = 2;
inline constexpr int kBusy = 3;
inline constexpr int kUntrusted = 4;
inline constexpr int kStopped = 130;

} // namespace zorvane::cli
