#pragma once

namespace dravik2d {

// A free 128-bit value that bodies, colliders and joints carry for the host. Aligned to 8, not
// 16: the records that carry it then need no padding to a 16-byte multiple, nor do the arena
// slots that hold them.
__extension__ using UserData [[gnu::aligned(8)]] = unsigned __int128;

}  // namespace dravik2d
