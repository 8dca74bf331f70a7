#pragma once

// Tells the core that the caller is spinning (and lets a sibling thread run).
inline void ZvCpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
