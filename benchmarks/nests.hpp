#pragma once
// The matrices, their set-ups and every timed product of the suite, one function per loop shape.
//
// A timed product finds A as the set-up left it, reads only B and C, reads and writes only A, and
// calls nothing: every function here is inlined into its caller. Each element of A receives its
// terms B(i,k) x C(k,j), C widened to 8 bytes, one rounded multiplication and one rounded addition
// each, in ascending k from its old value, whatever the loop shape.

#include <emmintrin.h>

namespace bench {

// N x N, stored column by column; each array and each column starts on a 16-byte boundary.
//
// The three arrays lie in one page-aligned block, so that the gaps between them fix where they
// fall relative to each other. A column of A or B is 16 KiB, a whole number of pages: without
// the gap, row i of every column of A and of B would map to the same cache sets, and the few
// columns that an inner loop works on at once (up to four of A and four of B) would evict each
// other from the first-level cache. The gap of half a page puts the columns of A and of B in
// different sets, and the quarter page before C keeps C off both.
template <int N>
struct matrices {
  static_assert(N % 2 == 0, "columns of A and B must stay 16-byte aligned");
  struct alignas(4096) layout {
    double A[N * N];
    char gap_AB[2048];
    double B[N * N];
    char gap_BC[1024];
    float C[N * N];
  };
  static inline layout storage;
  static constexpr double (&A)[N * N] = storage.A;
  static constexpr double (&B)[N * N] = storage.B;
  static constexpr float (&C)[N * N] = storage.C;
};

// 1-based, row index fastest: A(i,j) is row i of column j.
#define A(i, j) matrices<N>::A[((j) - 1) * N + ((i) - 1)]
#define B(i, j) matrices<N>::B[((j) - 1) * N + ((i) - 1)]
#define C(i, j) matrices<N>::C[((j) - 1) * N + ((i) - 1)]
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define MIN(a, b) ((a) < (b) ? (a) : (b))
#define NEST [[gnu::always_inline]] inline

// ---------------------------------------------------------------------------------------------
// Set-ups: A = 0, B(i,j) = C(i,j) = N + 1 - max(i,j).

// One element per step; optimised builds form the integer once for B and C.
template <int N>
NEST void setup_scalar() {
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) {
      A(i, j) = 0.0;
      B(i, j) = N + 1 - MAX(i, j);
      C(i, j) = N + 1 - MAX(i, j);
    }
}

// Lane-wise max of 4-byte signed integers (SSE2 has no instruction for it).
NEST __m128i max_epi32(__m128i a, __m128i b) {
  const __m128i a_greater = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(a_greater, a), _mm_andnot_si128(a_greater, b));
}

// Per column: A and B eight rows per step, then C sixteen rows per step, all aligned stores.
template <int N>
NEST void setup_sse2() {
  static_assert(N % 16 == 0);
  const __m128i top = _mm_set1_epi32(N + 1);
  const __m128i four = _mm_set1_epi32(4), eight = _mm_set1_epi32(8), twelve = _mm_set1_epi32(12),
                sixteen = _mm_set1_epi32(16);
  const __m128i first_rows = _mm_setr_epi32(1, 2, 3, 4);
  const __m128d zero = _mm_setzero_pd();
  for (int j = 1; j <= N; ++j) {
    const __m128i column = _mm_set1_epi32(j);
    __m128i rows = first_rows;  // rows i..i+3
    for (int i = 1; i <= N; i += 8) {
      const __m128i v0 = _mm_sub_epi32(top, max_epi32(rows, column));
      const __m128i v1 = _mm_sub_epi32(top, max_epi32(_mm_add_epi32(rows, four), column));
      rows = _mm_add_epi32(rows, eight);
      _mm_store_pd(&A(i, j), zero);
      _mm_store_pd(&A(i + 2, j), zero);
      _mm_store_pd(&B(i, j), _mm_cvtepi32_pd(v0));
      _mm_store_pd(&B(i + 2, j), _mm_cvtepi32_pd(_mm_unpackhi_epi64(v0, v0)));
      _mm_store_pd(&A(i + 4, j), zero);
      _mm_store_pd(&A(i + 6, j), zero);
      _mm_store_pd(&B(i + 4, j), _mm_cvtepi32_pd(v1));
      _mm_store_pd(&B(i + 6, j), _mm_cvtepi32_pd(_mm_unpackhi_epi64(v1, v1)));
    }
    rows = first_rows;
    for (int i = 1; i <= N; i += 16) {
      const __m128i v0 = _mm_sub_epi32(top, max_epi32(rows, column));
      const __m128i v1 = _mm_sub_epi32(top, max_epi32(_mm_add_epi32(rows, four), column));
      const __m128i v2 = _mm_sub_epi32(top, max_epi32(_mm_add_epi32(rows, eight), column));
      const __m128i v3 = _mm_sub_epi32(top, max_epi32(_mm_add_epi32(rows, twelve), column));
      rows = _mm_add_epi32(rows, sixteen);
      _mm_store_ps(&C(i, j), _mm_cvtepi32_ps(v0));
      _mm_store_ps(&C(i + 4, j), _mm_cvtepi32_ps(v1));
      _mm_store_ps(&C(i + 8, j), _mm_cvtepi32_ps(v2));
      _mm_store_ps(&C(i + 12, j), _mm_cvtepi32_ps(v3));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Plain loop orders, one term per update.

// j-k-i with every statement as written: B(i,k) loaded, C(k,j) fetched and widened again, the
// product formed, then A(i,j) loaded, added to and stored, at every step.
template <int N>
NEST void product_jki() {
  for (int j = 1; j <= N; ++j)
    for (int k = 1; k <= N; ++k)
      for (int i = 1; i <= N; ++i) A(i, j) = B(i, k) * C(k, j) + A(i, j);
}

// j-k-i with C(k,j) widened once per (j,k). The row loop walks columns j of A and k of B by
// pointer; one pass of j streams all of B.
template <int N>
NEST void product_jki_hoisted() {
  for (int j = 1; j <= N; ++j)
    for (int k = 1; k <= N; ++k) {
      const double c = C(k, j);
      double* const a = &A(1, j);
      const double* const b = &B(1, k);
      for (int i = 0; i < N; ++i) a[i] = a[i] + b[i] * c;
    }
}

// k-j-i: each pass of k adds one term to every element of A, streaming all of A.
template <int N>
NEST void product_kji() {
  for (int k = 1; k <= N; ++k)
    for (int j = 1; j <= N; ++j) {
      const double c = C(k, j);
      double* const a = &A(1, j);
      const double* const b = &B(1, k);
      for (int i = 0; i < N; ++i) a[i] = b[i] * c + a[i];
    }
}

// i-j-k: the running sum s stays in a register and is stored to A(i,j) at every step of k; the
// volatile store keeps the compiler from sinking those 2048 stores out of the loop. Row i of B is
// one element from each column, 16 KiB apart, so every step of k touches a new cache line.
template <int N>
NEST void product_ijk() {
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) {
      double s = A(i, j);
      volatile double* const a = &A(i, j);
      const float* const c = &C(1, j);
      const double* const b = &B(i, 1);
      for (int k = 0; k < N; ++k) {
        s = s + c[k] * b[k * N];
        *a = s;
      }
    }
}

// j-k-i, eight rows per step in four independent two-lane vectors (one pass of j streams all of
// B):
//
//   column j of A          column k of B
//   | a0 | rows i,   i+1   | b0 |
//   | a1 | rows i+2, i+3   | b1 |     a_q = b_q x c + a_q,   c = C(k,j) in both lanes
//   | a2 | rows i+4, i+5   | b2 |
//   | a3 | rows i+6, i+7   | b3 |
template <int N>
NEST void product_jki_sse2() {
  static_assert(N % 8 == 0);
  for (int j = 1; j <= N; ++j)
    for (int k = 1; k <= N; ++k) {
      const __m128d c = _mm_set1_pd(C(k, j));
      for (int i = 1; i <= N; i += 8) {
        const __m128d a0 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(&B(i, k)), c), _mm_load_pd(&A(i, j)));
        const __m128d a1 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(&B(i + 2, k)), c), _mm_load_pd(&A(i + 2, j)));
        const __m128d a2 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(&B(i + 4, k)), c), _mm_load_pd(&A(i + 4, j)));
        const __m128d a3 = _mm_add_pd(_mm_mul_pd(_mm_load_pd(&B(i + 6, k)), c), _mm_load_pd(&A(i + 6, j)));
        _mm_store_pd(&A(i, j), a0);
        _mm_store_pd(&A(i + 2, j), a1);
        _mm_store_pd(&A(i + 4, j), a2);
        _mm_store_pd(&A(i + 6, j), a3);
      }
    }
}

// ---------------------------------------------------------------------------------------------
// Four terms per update: j, then k in steps of 4, then i.

// Scalar: one element per step, A(i,j) loaded and stored once per k step.
template <int N>
NEST void product_jk4i() {
  static_assert(N % 4 == 0);
  for (int j = 1; j <= N; ++j)
    for (int k = 1; k <= N - 3; k += 4) {
      const double c0 = C(k, j), c1 = C(k + 1, j), c2 = C(k + 2, j), c3 = C(k + 3, j);
      for (int i = 1; i <= N; ++i) {
        const double t0 = B(i, k) * c0, t1 = B(i, k + 1) * c1, t2 = B(i, k + 2) * c2,
                     t3 = B(i, k + 3) * c3;
        double s = A(i, j) + t0;
        s = s + t1;
        s = s + t2;
        s = s + t3;
        A(i, j) = s;
      }
    }
}

// One k step for rows i, i+1 in the two lanes: s = (((A + t0) + t1) + t2) + t3.
template <int N>
NEST void jk4i_row_pair(int i, int j, int k, __m128d c0, __m128d c1, __m128d c2, __m128d c3) {
  const __m128d t0 = _mm_mul_pd(_mm_load_pd(&B(i, k)), c0);
  const __m128d t1 = _mm_mul_pd(_mm_load_pd(&B(i, k + 1)), c1);
  const __m128d t2 = _mm_mul_pd(_mm_load_pd(&B(i, k + 2)), c2);
  const __m128d t3 = _mm_mul_pd(_mm_load_pd(&B(i, k + 3)), c3);
  __m128d s = _mm_add_pd(_mm_load_pd(&A(i, j)), t0);
  s = _mm_add_pd(s, t1);
  s = _mm_add_pd(s, t2);
  s = _mm_add_pd(s, t3);
  _mm_store_pd(&A(i, j), s);
}

// Two-lane vectors, eight rows per step as four independent row pairs; c0..c3 broadcast once per
// (j,k).
template <int N>
NEST void product_jk4i_sse2() {
  static_assert(N % 8 == 0);
  for (int j = 1; j <= N; ++j)
    for (int k = 1; k <= N - 3; k += 4) {
      const __m128d c0 = _mm_set1_pd(C(k, j)), c1 = _mm_set1_pd(C(k + 1, j)),
                    c2 = _mm_set1_pd(C(k + 2, j)), c3 = _mm_set1_pd(C(k + 3, j));
      for (int i = 1; i <= N; i += 8) {
        jk4i_row_pair<N>(i, j, k, c0, c1, c2, c3);
        jk4i_row_pair<N>(i + 2, j, k, c0, c1, c2, c3);
        jk4i_row_pair<N>(i + 4, j, k, c0, c1, c2, c3);
        jk4i_row_pair<N>(i + 6, j, k, c0, c1, c2, c3);
      }
    }
}

// ---------------------------------------------------------------------------------------------
// The tile step (j,k) over rows i1..i2; i1 is odd, so each row pair is one aligned 16-byte unit.
//
//             columns j..j+3 of A        columns k..k+3 of B       tile c(a,b) = C(k+a, j+b)
//   row i    [ s0  s1  s2  s3 ]    +=   [ b0  b1  b2  b3 ]    x    [ c00 c01 c02 c03 ]
//   row i+1  [ s0  s1  s2  s3 ]         [ b0  b1  b2  b3 ]         [ c10 c11 c12 c13 ]
//                                                                  [ c20 c21 c22 c23 ]
//                                                                  [ c30 c31 c32 c33 ]
//
// s_b gains b0 x c0b, then b1 x c1b, b2 x c2b, b3 x c3b, one rounded addition each; the four column
// chains run interleaved and are stored in column order. An odd last row takes the scalar form.
template <int N>
NEST void tile_update(int j, int k, int i1, int i2) {
  const __m128d c00 = _mm_set1_pd(C(k, j)), c01 = _mm_set1_pd(C(k, j + 1)),
                c02 = _mm_set1_pd(C(k, j + 2)), c03 = _mm_set1_pd(C(k, j + 3));
  const __m128d c10 = _mm_set1_pd(C(k + 1, j)), c11 = _mm_set1_pd(C(k + 1, j + 1)),
                c12 = _mm_set1_pd(C(k + 1, j + 2)), c13 = _mm_set1_pd(C(k + 1, j + 3));
  const __m128d c20 = _mm_set1_pd(C(k + 2, j)), c21 = _mm_set1_pd(C(k + 2, j + 1)),
                c22 = _mm_set1_pd(C(k + 2, j + 2)), c23 = _mm_set1_pd(C(k + 2, j + 3));
  const __m128d c30 = _mm_set1_pd(C(k + 3, j)), c31 = _mm_set1_pd(C(k + 3, j + 1)),
                c32 = _mm_set1_pd(C(k + 3, j + 2)), c33 = _mm_set1_pd(C(k + 3, j + 3));
  const int pairs_end = i1 + ((i2 - i1 + 1) & ~1);
  for (int i = i1; i < pairs_end; i += 2) {
    const __m128d b0 = _mm_load_pd(&B(i, k)), b1 = _mm_load_pd(&B(i, k + 1)),
                  b2 = _mm_load_pd(&B(i, k + 2)), b3 = _mm_load_pd(&B(i, k + 3));
    __m128d s0 = _mm_load_pd(&A(i, j)), s1 = _mm_load_pd(&A(i, j + 1)),
            s2 = _mm_load_pd(&A(i, j + 2)), s3 = _mm_load_pd(&A(i, j + 3));
    s0 = _mm_add_pd(s0, _mm_mul_pd(b0, c00));
    s1 = _mm_add_pd(s1, _mm_mul_pd(b0, c01));
    s2 = _mm_add_pd(s2, _mm_mul_pd(b0, c02));
    s3 = _mm_add_pd(s3, _mm_mul_pd(b0, c03));
    s0 = _mm_add_pd(s0, _mm_mul_pd(b1, c10));
    s1 = _mm_add_pd(s1, _mm_mul_pd(b1, c11));
    s2 = _mm_add_pd(s2, _mm_mul_pd(b1, c12));
    s3 = _mm_add_pd(s3, _mm_mul_pd(b1, c13));
    s0 = _mm_add_pd(s0, _mm_mul_pd(b2, c20));
    s1 = _mm_add_pd(s1, _mm_mul_pd(b2, c21));
    s2 = _mm_add_pd(s2, _mm_mul_pd(b2, c22));
    s3 = _mm_add_pd(s3, _mm_mul_pd(b2, c23));
    s0 = _mm_add_pd(s0, _mm_mul_pd(b3, c30));
    s1 = _mm_add_pd(s1, _mm_mul_pd(b3, c31));
    s2 = _mm_add_pd(s2, _mm_mul_pd(b3, c32));
    s3 = _mm_add_pd(s3, _mm_mul_pd(b3, c33));
    _mm_store_pd(&A(i, j), s0);
    _mm_store_pd(&A(i, j + 1), s1);
    _mm_store_pd(&A(i, j + 2), s2);
    _mm_store_pd(&A(i, j + 3), s3);
  }
  if (pairs_end <= i2) {
    const int i = i2;
    const double b0 = B(i, k), b1 = B(i, k + 1), b2 = B(i, k + 2), b3 = B(i, k + 3);
    double s[4];
    for (int b = 0; b < 4; ++b)
      s[b] = (((A(i, j + b) + b0 * C(k, j + b)) + b1 * C(k + 1, j + b)) + b2 * C(k + 2, j + b)) +
             b3 * C(k + 3, j + b);
    for (int b = 0; b < 4; ++b) A(i, j + b) = s[b];
  }
}

// j and k in steps of 4 over the whole range, each tile step over all rows.
template <int N>
NEST void product_j4k4i() {
  static_assert(N % 4 == 0);
  for (int j = 1; j <= N - 3; j += 4)
    for (int k = 1; k <= N - 3; k += 4) tile_update<N>(j, k, 1, N);
}

// j-k-i blocked by 128 in j, k and i; inside a block, 4 x 4 tile steps over the rows of the block.
template <int N>
NEST void product_jki_blocked() {
  static_assert(N % 4 == 0, "block extents must be whole tiles");
  constexpr int edge = 128;
  for (int jb = 1; jb <= N; jb += edge) {
    const int jend = MIN(jb + edge - 1, N);
    for (int kb = 1; kb <= N; kb += edge) {
      const int kend = MIN(kb + edge - 1, N);
      for (int ib = 1; ib <= N; ib += edge) {
        const int iend = MIN(ib + edge - 1, N);
        for (int j = jb; j <= jend - 3; j += 4)
          for (int k = kb; k <= kend - 3; k += 4) tile_update<N>(j, k, ib, iend);
      }
    }
  }
}

// k blocks of 256 outermost, then i blocks of 512, then every column group, then the k steps of
// the block.
template <int N>
NEST void product_blk() {
  static_assert(N % 4 == 0, "column groups and k blocks must be whole tiles");
  for (int kk = 1; kk <= N; kk += 256) {
    const int kend = MIN(kk + 255, N);
    const int k_steps = (kend - kk + 4) / 4;
    for (int ii = 1; ii <= N; ii += 512) {
      const int iend = MIN(ii + 511, N);
      for (int j = 1; j <= N - 3; j += 4) {
        if (kend < kk || iend < ii) continue;
        for (int step = 0, k = kk; step < k_steps; ++step, k += 4) tile_update<N>(j, k, ii, iend);
      }
    }
  }
}

#undef A
#undef B
#undef C
#undef MAX
#undef MIN
#undef NEST

}  // namespace bench
