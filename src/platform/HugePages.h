#pragma once
// Large blocks that are filled as soon as they are made: a decoded body, a whole file. Backed
// by 2 MiB pages, such a block is handed to the process in a few faults instead of one per
// 4 KiB, and on a virtual machine those faults are most of the time of filling it.
#include <cstddef>
#include <string>

namespace lantern {

// Asks for huge pages over the whole 2 MiB stretches inside the block. Only memory not yet
// touched takes the advice; a block too small to hold such a stretch, or a system without
// huge pages, is left as it is.
void AdviseHugePages(void* data, std::size_t size);

// Resizes text to size bytes, the new ones zero, with the new memory advised as above.
void ResizeForFill(std::string& text, std::size_t size);

} // namespace lantern
