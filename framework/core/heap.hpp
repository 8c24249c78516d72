#pragma once

namespace framework {

// Keeps the allocator from holding on to large freed blocks for the life of the process. Called once
// at start, before the window exists; has no effect where the C library offers no such setting.
void return_large_blocks_when_freed();

} // namespace framework
