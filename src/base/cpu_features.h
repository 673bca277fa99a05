// The processor's optional instruction sets, asked on first use. (The
// compiler's __builtin_cpu_supports links a start-up constructor that asks
// the processor at every start, which on a virtual machine is a trap per
// question.)
#pragma once

namespace tamso::base::cpu {

// AVX2, with the operating system saving its registers.
bool HasAVX2();
// Carry-less multiplication of 256-bit registers (usable with AVX2).
bool HasVPCLMULQDQ();
// Carry-less multiplication and SSE4.1.
bool HasPCLMULAndSSE41();

}  // namespace tamso::base::cpu
