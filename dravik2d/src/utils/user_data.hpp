#pragma once

namespace dravik2d {

// A free 128-bit value that bodies, colliders and joints carry for the host.
__extension__ using UserData [[gnu::aligned(8)]] = unsigned __int128;

}  // namespace dravik2d
