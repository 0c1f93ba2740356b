// end_kernels.hpp -- closes what begin_kernels.hpp opened.
#if RASTIX_SIMD_KERNEL_TARGET > 0
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
