#pragma once

namespace dravik2d {

// A free 128-bit value that bodies, colliders and joints carry for the host. It keeps its natural
// 16-byte alignment: under-aligned, a reference to it (any template taking it by reference) would
// be misaligned.
__extension__ using UserData = unsigned __int128;

}  // namespace dravik2d
