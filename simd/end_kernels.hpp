// end_kernels.hpp -- closes what begin_kernels.hpp opened.
#pragma GCC diagnostic pop
#if RASTIX_SIMD_KERNEL_TARGET == 1
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
