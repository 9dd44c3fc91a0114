// The static conversion front's memory: its heap and the conversion's stack on one huge page
// (see hugepagearena.cpp). Only the statically linked front has it.
#pragma once

namespace HugePageArena {

// Runs work(context) on a stack inside the region, or on the caller's own stack when there is no
// region. work must not throw: nothing unwinds across the switch.
void RunOnItsStack(void (*work)(void*), void* context);

}  // namespace HugePageArena
