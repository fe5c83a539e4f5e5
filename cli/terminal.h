#pragma once
// The one platform-specific question the command asks.

namespace cli {

// True when standard error is an interactive terminal.
bool stderr_is_terminal();

}  // namespace cli
