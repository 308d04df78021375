// The adaptive Huffman tree and the bit reader/writer of the LZH codec (lzh.h).
//
// The tree codes 314 symbols: bytes 0..255 as literals and 256..313 as match
// lengths 3..60 (symbol = 253 + length). Both coder and decoder start from the
// same tree and update it after every symbol the same way, so the tree itself
// is never transmitted.
//
// Node layout (627 nodes, root 626): the nodes are kept ordered by weight
// (freq_ is non-decreasing by index, "sibling property"); son_[n] is the first
// child of internal node n (the second child is son_[n] + 1), or 627 + symbol
// for a leaf; prnt_[n] is the parent of node n, and prnt_[627 + symbol] is the
// node that holds that symbol's leaf. freq_[627] is a sentinel above every
// weight. Every child sits at a lower index than its parent, so node 0 is always
// a leaf and prnt_[root] == 0 marks the top.
//
// Bits go most significant first: a symbol's code is the path from the root
// (bit = lowest bit of each node index on the path, excluding the root itself).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace orisonary {

constexpr int kLzhRingSize = 4096;  // dictionary size N
constexpr int kLzhMaxMatch = 60;    // longest match F
constexpr int kLzhThreshold = 2;    // a match must be longer than this
constexpr int kLzhSymbols = 256 - kLzhThreshold + kLzhMaxMatch;  // 314
constexpr int kLzhNodes = 2 * kLzhSymbols - 1;                   // 627
constexpr int kLzhRoot = kLzhNodes - 1;                          // 626
constexpr uint32_t kLzhMaxFreq = 0x8000;  // root weight that triggers a rebuild

class TLzhHuffman {
 public:
  TLzhHuffman() { Start(); }
  TLzhHuffman(const TLzhHuffman&) = delete;
  TLzhHuffman& operator=(const TLzhHuffman&) = delete;

  // The start tree: every leaf weight 1, internal node 314 + k over nodes 2k, 2k + 1.
  void Start();

  // Counts one more occurrence of `symbol`: rebuilds the tree first when the
  // root's weight has reached kLzhMaxFreq, then increments the weights from
  // the symbol's leaf up to the root, swapping a node that outgrows its
  // successor with the last node of lower weight.
  // REQUIRES: 0 <= symbol < kLzhSymbols.
  void Update(int symbol) {
    if (freq_[kLzhRoot] == kLzhMaxFreq) Reconstruct();
    int c = prnt_[symbol + kLzhNodes];
    do {
      uint32_t k = ++freq_[c];
      if (k > freq_[c + 1]) {
        int l = LastBelow(c + 1, k);
        freq_[c] = freq_[l];
        freq_[l] = static_cast<uint16_t>(k);
        int i = son_[c];
        prnt_[i] = static_cast<uint16_t>(l);
        if (i < kLzhNodes) prnt_[i + 1] = static_cast<uint16_t>(l);
        int j = son_[l];
        son_[l] = static_cast<uint16_t>(i);
        prnt_[j] = static_cast<uint16_t>(c);
        if (j < kLzhNodes) prnt_[j + 1] = static_cast<uint16_t>(c);
        son_[c] = static_cast<uint16_t>(j);
        c = l;
      }
    } while ((c = prnt_[c]) != 0);
  }

  int LeafNode(int symbol) const { return prnt_[symbol + kLzhNodes]; }
  int Parent(int node) const { return prnt_[node]; }
  int Child(int node) const { return son_[node]; }
  uint32_t Weight(int node) const { return freq_[node]; }

  // Length in bits of `symbol`'s current code (its leaf's depth).
  int CodeLength(int symbol) const;

 private:
  // The last node from `from` on whose weight is below `weight`. Weights never
  // decrease along the node order and the sentinel stops the search, so this
  // is a galloping search; it finds the node a linear scan would.
  // REQUIRES: freq_[from] < weight.
  int LastBelow(int from, uint32_t weight) const {
    int step = 1;
    int below = from;  // freq_[below] < weight
    int next = from + 1;
    while (freq_[next] < weight) {
      below = next;
      step *= 2;
      next = std::min(below + step, kLzhNodes);
    }
    // freq_[below] < weight <= freq_[next]
    while (next - below > 1) {
      int mid = below + (next - below) / 2;
      if (freq_[mid] < weight) {
        below = mid;
      } else {
        next = mid;
      }
    }
    return below;
  }

  // Halves every leaf weight (rounding up) and rebuilds the internal nodes in
  // weight order, then recomputes the parent links.
  void Reconstruct();

  // 16 bits suffice (weights stay at most kLzhMaxFreq, the sentinel is
  // 0xFFFF, indices below 941) and keep the tree in 4.4 KB of cache.
  uint16_t freq_[kLzhNodes + 1];
  uint16_t prnt_[kLzhNodes + kLzhSymbols];
  uint16_t son_[kLzhNodes];
};

// Collects bits most significant first into an output block; the block is
// handed on by the owner when Full(). The final partial byte is padded with
// zero bits.
class TLzhBitWriter {
 public:
  // Bytes one symbol and its position can take at most (a code is at most
  // 626 bits long, a position 14).
  static constexpr int kSymbolBytes = 128;

  // REQUIRES: `out` has room for the bytes written between two Drain() calls.

  explicit TLzhBitWriter(uint8_t* out) : out_(out), put_(out) {}
  TLzhBitWriter(const TLzhBitWriter&) = delete;
  TLzhBitWriter& operator=(const TLzhBitWriter&) = delete;

  // Appends the low `length` bits of `code`, highest first.
  // REQUIRES: 0 <= length <= 32.
  void Put(uint32_t code, int length) {
    acc_ = (acc_ << length) | code;
    pending_ += length;
    while (pending_ >= 8) {
      pending_ -= 8;
      *put_++ = static_cast<uint8_t>(acc_ >> pending_);
    }
  }
  // Writes the last partial byte, if any.
  void Finish() {
    if (pending_ > 0) *put_++ = static_cast<uint8_t>(acc_ << (8 - pending_));
    pending_ = 0;
  }
  int64_t Buffered() const { return put_ - out_; }
  // Forgets the buffered bytes after the owner has written them out.
  void Drain() { put_ = out_; }
  // Back to the start: nothing buffered, no bits pending.
  void Reset() {
    put_ = out_;
    acc_ = 0;
    pending_ = 0;
  }

 private:
  uint8_t* out_;
  uint8_t* put_;
  uint64_t acc_ = 0;  // the low `pending_` bits are not yet written
  int pending_ = 0;
};

// Sends `symbol` with its current code and updates the tree. The code is the
// leaf's path from the root; it can exceed 16 bits when the weights grow like
// a Fibonacci series, so it is collected in 32-bit words.
void LzhPutSymbol(TLzhHuffman& tree, TLzhBitWriter& out, int symbol);

// Delivers bits most significant first from blocks of input pulled through
// `source` (which returns the bytes it placed in the buffer, 0 at the end of
// input). Past the end of input it delivers zero bits without limit; the
// decoder stays bounded because every symbol produces at least one byte.
class TLzhBitReader {
 public:
  using Source = std::function<int64_t(void* buffer, int64_t count)>;

  // REQUIRES: `block` has `blockSize` bytes and outlives the reader.
  TLzhBitReader(const Source& source, uint8_t* block, int64_t blockSize)
      : source_(source), block_(block), blockSize_(blockSize), next_(block), end_(block) {}
  TLzhBitReader(const TLzhBitReader&) = delete;
  TLzhBitReader& operator=(const TLzhBitReader&) = delete;

  // Buffers at least 56 bits.
  void Refill() {
    if (end_ - next_ >= 8) {
      // Bits below the valid ones may hold the start of the next unread
      // byte; they are ORed again with the same values later.
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = (word << 8) | next_[i];
      buf_ |= word >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      RefillSlow();
    }
  }
  int Available() const { return count_; }
  // REQUIRES: Available() >= 1 (GetBit refills itself).
  int TakeBit() {
    int bit = static_cast<int>(buf_ >> 63);
    buf_ <<= 1;
    --count_;
    return bit;
  }
  int GetBit() {
    if (count_ == 0) Refill();
    return TakeBit();
  }
  // REQUIRES: 1 <= n <= Available().
  uint32_t TakeBits(int n) {
    uint32_t bits = static_cast<uint32_t>(buf_ >> (64 - n));
    buf_ <<= n;
    count_ -= n;
    return bits;
  }

 private:
  void RefillSlow();

  const Source& source_;
  uint8_t* block_;
  int64_t blockSize_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t buf_ = 0;  // valid bits are the top `count_`
  int count_ = 0;
  bool exhausted_ = false;
};

// Reads one symbol (walking from the root, one bit per level) and updates the tree.
inline int LzhGetSymbol(TLzhHuffman& tree, TLzhBitReader& in) {
  if (in.Available() < 32) in.Refill();
  int c = tree.Child(kLzhRoot);
  while (c < kLzhNodes) c = tree.Child(c + in.GetBit());
  c -= kLzhNodes;
  tree.Update(c);
  return c;
}

}  // namespace orisonary
