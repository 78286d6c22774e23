// The four-lane operations of the crossover pass (CrossoverPass.h) on SSE
// registers, the same in every form that has SSE. Included, like the pass,
// inside each form's own anonymous namespace after <immintrin.h> or
// <emmintrin.h>, so each form compiles its own copy with its own flags.

struct QuadOps
{
    using Q = __m128;

    static Q broadcast (float x) noexcept { return _mm_set1_ps (x); }
    static Q zero() noexcept { return _mm_setzero_ps(); }
    static Q make (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
    static Q load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, Q a) noexcept { _mm_storeu_ps (p, a); }
    // (a0, a1, b0, b1) and (a2, a3, b2, b3).
    static Q lowHalves (Q a, Q b) noexcept { return _mm_movelh_ps (a, b); }
    static Q highHalves (Q a, Q b) noexcept { return _mm_movehl_ps (b, a); }

    // Denormal-range values become 0; the comparisons are false for NaN,
    // which becomes 0 too.
    static Q snapped (Q a) noexcept
    {
        const Q keep = _mm_or_ps (_mm_cmplt_ps (a, _mm_set1_ps (-1.0e-8f)), _mm_cmpgt_ps (a, _mm_set1_ps (1.0e-8f)));
        return _mm_and_ps (a, keep);
    }
};
