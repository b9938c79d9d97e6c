// rot13_blocks.h - the Rot13 kernel, written once over a per-ISA trait.
//
// Included only by the per-ISA files (x86/sse2.cpp, x86/avx2.cpp,
// x86/avx512.cpp, arm/neon.cpp), each compiled for its ISA. Everything here is
// file-local to each of them, so no function compiled for one ISA can stand in
// for another file's copy.
//
// A trait Isa gives:
//   Vec                    kWidth bytes, a GCC/Clang vector of unsigned char
//   kWidth                 a power of two; four blocks fit in the smallest page
//   Load(p)                p aligned to kWidth
//   LoadUnaligned(p)
//   Store(p, v)            any alignment
//   NulMask(v)             nonzero exactly when v holds a 0 byte
//   FirstNul(m)            index of the first 0 byte, for a nonzero NulMask
//   Min(a, b)              bytewise unsigned minimum
//   Narrow                 the trait of half the width, for texts shorter than
//                          a block; below 16 bytes the portable Words<N>
// and may give
//   Rotate(v)              Rotate, below, in fewer instructions of its ISA
//   StoreFirst(p, v, n)    stores the first n bytes of v, 1 <= n <= kWidth,
//                          and no other byte (a masked store)
// Rotate is one formula for every width and ISA: written on GCC/Clang vector
// types, it becomes each ISA's compare, and and add instructions.
#ifndef HALFTURN_GENERIC_ROT13_BLOCKS_H
#define HALFTURN_GENERIC_ROT13_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halfturn {
namespace {  // NOLINT(cert-dcl59-cpp): one copy per ISA file, see above

// The smallest page of every CPU the vector kernels run on.
constexpr std::uintptr_t kPageSize = 4096;

// A letter c, and nothing else, has (c | 0x20) in 'a'..'z'. Adding 0x80 - 'a'
// moves 'a'..'z' to -128..-103, the bottom of the signed range, where one
// signed compare finds the letters and another the first half, 'a'..'m'.
// Letters of the first half move 13 up, of the second 13 down: 0xF3 is -13,
// and 0xF3 + 26 is 13, modulo 256. No byte from 0x80 up is a letter.
template <class Vec>
inline Vec Rotate(Vec v) {
  typedef signed char Signed __attribute__((vector_size(sizeof(Vec))));
  const Signed x = (Signed)((v | 0x20) + (0x80 - 'a'));
  const Vec letter = (Vec)(x < -128 + 26);
  const Vec firstHalf = (Vec)(x < -128 + 13);
  return v + (letter & 0xF3) + (firstHalf & 26);
}

// The trait's own Rotate where it has one.
template <class Isa>
inline typename Isa::Vec RotateBlock(typename Isa::Vec v) {
  if constexpr (requires { Isa::Rotate(v); }) {
    return Isa::Rotate(v);
  } else {
    return Rotate(v);
  }
}

// Whether the trait stores part of a block: then the forward loop writes its
// last block from the registers, never reading the text again once it has
// written, and so also serves a result up to one block above the text.
template <class Isa>
constexpr bool kStoresPart = requires(char* p, typename Isa::Vec v) {
  Isa::StoreFirst(p, v, std::size_t{1});
};

// Portable blocks of N bytes, N >= 2, for the ends of short texts.
template <std::size_t N>
struct Words {
  typedef unsigned char Vec __attribute__((vector_size(N)));
  static constexpr std::size_t kWidth = N;
  using Narrow = Words<N / 2>;
  static Vec LoadUnaligned(const char* p) {
    Vec v;
    std::memcpy(&v, p, N);
    return v;
  }
  static void Store(char* p, Vec v) { std::memcpy(p, &v, N); }
};

// Rotates n bytes, 1 <= n <= 2 * Isa::kWidth, as two blocks, one from each
// end, both read before either is written, so result may overlap text.
template <class Isa>
inline void RotateShort(char* result, const char* text, std::size_t n) {
  constexpr std::size_t kWidth = Isa::kWidth;
  if constexpr (kWidth > 2) {
    if (n < kWidth) {
      RotateShort<typename Isa::Narrow>(result, text, n);
      return;
    }
  } else if (n == 1) {
    typename Isa::Vec v{};
    v[0] = static_cast<unsigned char>(text[0]);
    result[0] = static_cast<char>(RotateBlock<Isa>(v)[0]);
    return;
  }
  const typename Isa::Vec head = Isa::LoadUnaligned(text);
  const typename Isa::Vec tail = Isa::LoadUnaligned(text + n - kWidth);
  Isa::Store(result, RotateBlock<Isa>(head));
  Isa::Store(result + n - kWidth, RotateBlock<Isa>(tail));
}

// The start of the forward paths: rotates a text whose NUL lies within
// kWidth bytes and returns 0, reading it all before writing, so that result
// may overlap text in any way; else sets head to the first kWidth bytes,
// writes nothing and returns where the first aligned block after text starts,
// (0, kWidth]. Only a text in the last kWidth - 1 bytes of a page is looked at
// byte by byte up to the page's end, so no page is read that the text does
// not touch.
template <class Isa>
std::size_t RotateWithinHead(char* result, const char* text, typename Isa::Vec& head) {
  constexpr std::size_t kWidth = Isa::kWidth;
  const auto start = reinterpret_cast<std::uintptr_t>(text);
  if (start % kPageSize > kPageSize - kWidth) {
    const std::size_t toPageEnd = kPageSize - start % kPageSize;  // [1, kWidth)
    for (std::size_t i = 0; i < toPageEnd; ++i) {
      if (text[i] == '\0') {
        RotateShort<typename Isa::Narrow>(result, text, i + 1);
        return 0;
      }
    }
  }
  head = Isa::LoadUnaligned(text);
  if (const auto mask = Isa::NulMask(head); mask != 0) {
    RotateShort<typename Isa::Narrow>(result, text, Isa::FirstNul(mask) + 1);
    return 0;
  }
  return kWidth - start % kWidth;
}

// Four consecutive blocks from p: aligned to kWidth, or at any alignment.
template <class Isa, bool kAligned>
struct Four {
  typename Isa::Vec b[4];
  explicit Four(const char* p) {
    for (std::size_t k = 0; k < 4; ++k) {
      b[k] = kAligned ? Isa::Load(p + k * Isa::kWidth) : Isa::LoadUnaligned(p + k * Isa::kWidth);
    }
  }
};

// Rotates count consecutive blocks into result, one block after another.
template <class Isa>
inline void StoreRotated(char* result, const typename Isa::Vec* blocks, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    Isa::Store(result + k * Isa::kWidth, RotateBlock<Isa>(blocks[k]));
  }
}

// The forward loop past its first two blocks. pending holds text[done, at),
// aligned; result is written below done only, and text has no NUL below at.
template <class Isa>
struct Forward {
  using Vec = typename Isa::Vec;
  static constexpr std::size_t kWidth = Isa::kWidth;
  static constexpr std::size_t kGroup = 4 * kWidth;
  static_assert(kPageSize % kGroup == 0, "a group must not cross a page");

  char* result;
  const char* text;
  Vec pending;
  std::size_t done;
  std::size_t at;
  std::size_t nul = 0;  // once found, the NUL's index; its block is nulBlock
  Vec nulBlock{};

  // Takes the aligned block at `at`: true when it holds the NUL, else writes
  // pending and makes the block pending.
  bool Step(Vec block) {
    if (const auto mask = Isa::NulMask(block); mask != 0) {
      nul = at + Isa::FirstNul(mask);
      nulBlock = block;
      return true;
    }
    Isa::Store(result + done, RotateBlock<Isa>(pending));
    pending = block;
    done = at;
    at += kWidth;
    return false;
  }

  // Block by block up to a group's start, then group by group, until the
  // block that holds the NUL.
  void FindNul() {
    const auto start = reinterpret_cast<std::uintptr_t>(text);
    while ((start + at) % kGroup != 0) {
      if (Step(Isa::Load(text + at))) {
        return;
      }
    }
    for (;;) {
      const Four<Isa, true> f(text + at);
      if (Isa::NulMask(Isa::Min(Isa::Min(f.b[0], f.b[1]), Isa::Min(f.b[2], f.b[3]))) != 0) {
        // One of the four holds the NUL.
        if (!Step(f.b[0]) && !Step(f.b[1]) && !Step(f.b[2])) {
          Step(f.b[3]);
        }
        return;
      }
      Isa::Store(result + done, RotateBlock<Isa>(pending));
      StoreRotated<Isa>(result + at, f.b, 3);
      pending = f.b[3];
      done = at + 3 * kWidth;
      at += kGroup;
    }
  }

  // Writes [done, nul]: pending, then the NUL's block.
  void Finish() {
    if constexpr (kStoresPart<Isa>) {
      // pending covers [done, at), the NUL's block [at, nul].
      Isa::Store(result + done, RotateBlock<Isa>(pending));
      Isa::StoreFirst(result + at, RotateBlock<Isa>(nulBlock), nul + 1 - at);
    } else {
      // nul >= done + kWidth, so the last block starts above done, where
      // nothing has been written, and together with pending it covers [done, nul].
      const Vec last = Isa::LoadUnaligned(text + nul + 1 - kWidth);
      Isa::Store(result + done, RotateBlock<Isa>(pending));
      Isa::Store(result + nul + 1 - kWidth, RotateBlock<Isa>(last));
    }
  }
};

// Rotates the NUL-terminated text into result, which does not start above it.
//
// Reads: the first block unaligned, once the text is known to reach it (only
// a text in the last kWidth - 1 bytes of a page is looked at byte by byte up to
// the page's end); then aligned blocks, and aligned groups of four where a
// group begins. An aligned block or group lies within one page and holds a
// byte of text[0..strlen], so no page is read that the text does not touch.
// The last block ends at the NUL, read unaligned from within the text.
//
// Writes: one block behind the reads, so the block before the NUL's is still
// unwritten when the NUL turns up and the last block can be read from the text
// as it was; the first block last; exactly strlen + 1 bytes. With StoreFirst
// the block that holds the NUL goes out from its register, up to the NUL: no
// byte of text is read after a write, except within the block just read, so a
// result up to kWidth bytes above the text is written correctly too.
template <class Isa>
void RotateForward(char* result, const char* text) {
  using Vec = typename Isa::Vec;
  constexpr std::size_t kWidth = Isa::kWidth;
  Vec head;
  // head goes out last: the aligned blocks start at most kWidth bytes in and
  // may overlap it.
  const std::size_t at = RotateWithinHead<Isa>(result, text, head);
  if (at == 0) {
    return;
  }
  const Vec second = Isa::Load(text + at);
  if (const auto mask = Isa::NulMask(second); mask != 0) {
    const std::size_t nul = at + Isa::FirstNul(mask);  // [kWidth, 2 * kWidth)
    const Vec last = Isa::LoadUnaligned(text + nul + 1 - kWidth);
    Isa::Store(result + nul + 1 - kWidth, RotateBlock<Isa>(last));
  } else {
    Forward<Isa> rest{result, text, second, at, at + kWidth};
    rest.FindNul();
    rest.Finish();
  }
  Isa::Store(result, RotateBlock<Isa>(head));
}

// Rotates n bytes, n >= 1, from the end back, as memmove does when the result
// starts above the text: every block is read before the write below it, and
// no write reaches text that is still to be read. The blocks between the last
// and the first are aligned to the result, so that no store splits a cache
// line; the loads are aligned too where text and result are alike. Reads only
// text[0, n).
template <class Isa>
void RotateBackward(char* result, const char* text, std::size_t n) {
  using Vec = typename Isa::Vec;
  constexpr std::size_t kWidth = Isa::kWidth;
  if (n <= kWidth) {
    RotateShort<typename Isa::Narrow>(result, text, n);
    return;
  }
  const Vec first = Isa::LoadUnaligned(text);
  // pending holds text[pendingAt, pendingAt + kWidth) and goes out once the
  // block below it has been read.
  std::size_t pendingAt = n - kWidth;
  Vec pending = Isa::LoadUnaligned(text + pendingAt);
  // result[end, n) is covered by pending; end in (n - kWidth, n].
  std::size_t end = n - (reinterpret_cast<std::uintptr_t>(result) + n) % kWidth;
  while (end > 4 * kWidth) {
    const Four<Isa, false> f(text + end - 4 * kWidth);
    Isa::Store(result + pendingAt, RotateBlock<Isa>(pending));
    StoreRotated<Isa>(result + end - 3 * kWidth, f.b + 1, 3);
    pending = f.b[0];
    end -= 4 * kWidth;
    pendingAt = end;
  }
  while (end > kWidth) {
    const Vec b = Isa::LoadUnaligned(text + end - kWidth);
    Isa::Store(result + pendingAt, RotateBlock<Isa>(pending));
    pending = b;
    end -= kWidth;
    pendingAt = end;
  }
  Isa::Store(result + pendingAt, RotateBlock<Isa>(pending));
  Isa::Store(result, RotateBlock<Isa>(first));
}

// Rotates n bytes, n >= 1, into a result that does not overlap the text:
// blocks forward, aligned to the result. Reads only text[0, n).
template <class Isa>
void RotateApart(char* result, const char* text, std::size_t n) {
  constexpr std::size_t kWidth = Isa::kWidth;
  if (n <= kWidth) {
    RotateShort<typename Isa::Narrow>(result, text, n);
    return;
  }
  Isa::Store(result, RotateBlock<Isa>(Isa::LoadUnaligned(text)));
  std::size_t at = kWidth - reinterpret_cast<std::uintptr_t>(result) % kWidth;  // (0, kWidth]
  for (; at + 4 * kWidth <= n; at += 4 * kWidth) {
    const Four<Isa, false> f(text + at);
    StoreRotated<Isa>(result + at, f.b, 4);
  }
  for (; at + kWidth <= n; at += kWidth) {
    Isa::Store(result + at, RotateBlock<Isa>(Isa::LoadUnaligned(text + at)));
  }
  Isa::Store(result + n - kWidth, RotateBlock<Isa>(Isa::LoadUnaligned(text + n - kWidth)));
}

// Aligned blocks after the first that RotateWhole reads before it gives up:
// texts up to 4 * kWidth bytes long, at least, are rotated whole.
inline constexpr std::size_t kWholeBlocks = 4;

// Rotates a text that ends within its first kWholeBlocks + 1 blocks, reading
// all of it before writing any byte, so that result may overlap text in any
// way, and returns true; else writes nothing and returns false. Reads as
// RotateForward does: the first block unaligned, then aligned blocks, each
// holding a byte of text[0..strlen]. Writes exactly strlen + 1 bytes, the
// block that holds the NUL up to it with StoreFirst, which the trait must
// have.
template <class Isa>
bool RotateWhole(char* result, const char* text) {
  using Vec = typename Isa::Vec;
  constexpr std::size_t kWidth = Isa::kWidth;
  Vec head;
  const std::size_t at = RotateWithinHead<Isa>(result, text, head);
  if (at == 0) {
    return true;
  }
  Vec blocks[kWholeBlocks];
  for (std::size_t k = 0; k < kWholeBlocks; ++k) {
    blocks[k] = Isa::Load(text + at + k * kWidth);
    if (const auto mask = Isa::NulMask(blocks[k]); mask != 0) {
      Isa::Store(result, RotateBlock<Isa>(head));
      for (std::size_t j = 0; j < k; ++j) {
        Isa::Store(result + at + j * kWidth, RotateBlock<Isa>(blocks[j]));
      }
      Isa::StoreFirst(result + at + k * kWidth, RotateBlock<Isa>(blocks[k]),
                      Isa::FirstNul(mask) + 1);
      return true;
    }
  }
  return false;
}

// The whole kernel: exactly strlen(text) + 1 bytes, result and text
// overlapping in any way. A result above the text takes a short text whole,
// where the trait stores part of a block. Else a result more than the forward
// loop's reach above the text may overlap it only if the text reaches it,
// which takes the text's length to know; then the backward loop writes, else
// a plain forward loop.
template <class Isa>
void Rot13(char* result, const char* text) {
  const auto r = reinterpret_cast<std::uintptr_t>(result);
  const auto t = reinterpret_cast<std::uintptr_t>(text);
  constexpr std::uintptr_t kReach = kStoresPart<Isa> ? Isa::kWidth : 0;
  if (r <= t) {
    RotateForward<Isa>(result, text);
    return;
  }
  // A short text read whole needs neither the length nor a loop that minds
  // the overlap; a result a few bytes above the text would otherwise stall
  // every load that follows a store into it.
  if constexpr (kStoresPart<Isa>) {
    if (RotateWhole<Isa>(result, text)) {
      return;
    }
  }
  if (r - t <= kReach) {
    RotateForward<Isa>(result, text);
  } else {
    const std::size_t n = std::strlen(text) + 1;
    if (r - t >= n) {
      RotateApart<Isa>(result, text, n);
    } else {
      RotateBackward<Isa>(result, text, n);
    }
  }
}

}  // namespace
}  // namespace halfturn

#endif  // HALFTURN_GENERIC_ROT13_BLOCKS_H
