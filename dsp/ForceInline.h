#pragma once

/** Marks a per-sample helper that must be inlined into the sample loop calling it, where the
    compiler's own estimate would keep it out of line. Only for functions defined (and called)
    in one source file. */
#if defined (_MSC_VER)
 #define ZENDRO_FORCE_INLINE __forceinline
#else
 #define ZENDRO_FORCE_INLINE inline __attribute__ ((always_inline))
#endif
