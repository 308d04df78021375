#include "store/lzh.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Processors.h"
#include "store/lzh_huffman.h"
#include "store/lzh_messages.h"

namespace orisonary {

namespace {

constexpr int kNil = kLzhRingSize;  // "no node" in the search trees
constexpr int kBlock = 1 << 16;     // bytes moved per callback

// The position code: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7 and
// 16 of 8, canonical in the order of the upper-bits value 0..63.
struct TPositionTables {
  std::array<TLzhPositionCode, 64> encode{};
  std::array<uint8_t, 256> upperBits{};  // by the next 8 input bits
  std::array<uint8_t, 256> length{};
};

constexpr TPositionTables MakePositionTables() {
  TPositionTables t;
  constexpr int kCountByLength[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
  int value = 0;
  unsigned code = 0;  // right-aligned, `length` bits
  for (int length = 3; length <= 8; ++length) {
    for (int n = 0; n < kCountByLength[length]; ++n, ++value, ++code) {
      unsigned left = code << (8 - length);
      t.encode[value] = {static_cast<uint8_t>(left), static_cast<uint8_t>(length)};
      for (unsigned b = left; b < left + (1u << (8 - length)); ++b) {
        t.upperBits[b] = static_cast<uint8_t>(value);
        t.length[b] = static_cast<uint8_t>(length);
      }
    }
    code <<= 1;
  }
  return t;
}

constexpr TPositionTables kPosition = MakePositionTables();
static_assert(kPosition.encode[63].code == 0xFF && kPosition.encode[63].length == 8);

// Default-initialised: the input and output blocks (128 KiB) are not zeroed;
// the members that must start known say so themselves, and Run sets up
// everything else it reads.
template <typename T>
std::unique_ptr<T> AllocateTables() {
  try {
    return std::unique_ptr<T>(new T);
  } catch (const std::bad_alloc&) {
    throw ElzhException(lzh_messages::kNoMemory);
  }
}

// Runs `run` on tables kept by the calling thread from one call to the next.
// Memo values are short: allocating ~150 KB of tables in a heap full of
// value blocks and clearing 30 KB of them cost a few percent of encoding one.
// A call made while the thread's tables are in use (from inside a callback)
// gets tables of its own. A thread's tables go when it ends, but the main
// thread's stay: exit() destroys the thread's objects before the exit
// handlers run, and the exit handler's save still compresses the journal's
// notes.
template <typename T, typename Run>
auto WithThreadTables(const Run& run) {
  thread_local T* kept = nullptr;
  thread_local bool busy = false;
  struct Free {
    ~Free() {
      if (::gettid() == ::getpid()) return;
      delete kept;
      kept = nullptr;
    }
  };
  thread_local Free freeAtThreadEnd;
  if (busy) return run(*AllocateTables<T>());
  if (!kept) kept = AllocateTables<T>().release();
  busy = true;
  struct Release {
    ~Release() { busy = false; }
  } release;
  return run(*kept);
}

// ---- Encoder ----

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The search key: the 60-byte string at a ring position, with its bytes 1..16
// (where most comparisons end) held in registers.
struct TSearchKey {
  const uint8_t* bytes;
  uint64_t head0;
  uint64_t head1;
};

// One insertion's walk down its tree, held between steps so that the walks of
// several finders can take turns on one thread (TLaneEncoder).
struct TInsertWalk {
  TSearchKey key;
  int r;           // the position being inserted
  int p;           // the node compared next
  uint64_t head;   // p's bytes 1..8
  int left;        // p's children
  int rightChild;
  int length;      // the longest match so far
  int position;    // and its distance back
};

// The dictionary search: the ring and the 256 binary search trees over the
// strings that start in it, one tree per first byte. A tree is touched only by
// the insertions and deletions of strings with its first byte, so trees can be
// kept by different finders that each follow the whole ring (see
// TParallelEncoder).
class TMatchFinder {
 public:
  void InitTrees();
  void InsertNode(int r) {
    TInsertWalk walk;
    if (BeginInsert(r, walk)) {
      while (!StepInsert(walk)) {
      }
    }
  }
  // InsertNode in steps: BeginInsert starts the walk and returns false when
  // r is already placed (its tree was empty); each StepInsert compares the key
  // with one node and returns true once r is placed. matchLength_ and
  // matchPosition_ hold the result from then on.
  bool BeginInsert(int r, TInsertWalk& walk);
  bool StepInsert(TInsertWalk& walk);
  void DeleteNode(int p);
  // The first insertions of a coding: the strings at r - 1 down to r - 60,
  // which start with spaces (ring positions before r hold them).
  void InsertStart(int r);

 protected:
  // r takes over the place of p, whose string equals it.
  void ReplaceNode(int p, int r);

  // The ring, with its first kLzhMaxMatch - 1 bytes mirrored behind the end
  // so a key can be compared without wrapping, plus 8 bytes for word compares.
  uint8_t text_[kLzhRingSize + kLzhMaxMatch - 1 + 8] = {};
  // Children of each node of the search trees: [0] left (smaller strings),
  // [1] right. Entries 4097..4352 are the roots of the 256 trees, one per
  // first byte, and use only [1]. Both children share a cache line, and the
  // walk picks one by index instead of by branch.
  uint16_t son_[kLzhRingSize + 257][2] = {};
  uint16_t dad_[kLzhRingSize + 1] = {};
  int matchPosition_ = 0;
  int matchLength_ = 0;
};

// The one way a match is coded: its length as a symbol of the adaptive tree,
// then its position, the upper six bits by the position code and the lower
// six as they are.
inline void PutMatch(TLzhHuffman& tree, TLzhBitWriter& out, int length, int position) {
  LzhPutSymbol(tree, out, 255 - kLzhThreshold + length);
  const TLzhPositionCode& upper = kPosition.encode[position >> 6];
  out.Put(upper.code >> (8 - upper.length), upper.length);
  out.Put(position & 0x3F, 6);
}

class TEncoder : public TMatchFinder {
 public:
  int64_t Run(const TLZHWriteProc& write, const TLZHReadProc& read);

 private:
  bool NextByte(uint8_t& c) {
    if (next_ == end_) {
      if (inputDone_) return false;
      int64_t got = (*read_)(inBlock_, kBlock);
      if (got <= 0) {
        inputDone_ = true;
        return false;
      }
      next_ = inBlock_;
      end_ = inBlock_ + got;
    }
    c = *next_++;
    return true;
  }
  void FlushIfFull() {
    if (out_.Buffered() >= kBlock) Flush();
  }
  void Flush() {
    (*write_)(outBlock_, out_.Buffered());
    out_.Drain();
  }

  const TLZHReadProc* read_ = nullptr;
  const TLZHWriteProc* write_ = nullptr;
  TLzhHuffman tree_;
  uint8_t inBlock_[kBlock];
  const uint8_t* next_ = inBlock_;
  const uint8_t* end_ = inBlock_;
  bool inputDone_ = false;
  uint8_t outBlock_[kBlock + TLzhBitWriter::kSymbolBytes];
  TLzhBitWriter out_{outBlock_};
};

void TMatchFinder::InitTrees() {
  for (int i = kLzhRingSize + 1; i <= kLzhRingSize + 256; ++i) son_[i][1] = kNil;
  for (int i = 0; i < kLzhRingSize; ++i) dad_[i] = kNil;
}

// Sets `right` to whether the little-endian words a > b in string order
// (byte-swapped, they compare as numbers) and returns the index of their
// first differing byte. REQUIRES: a != b.
inline int FirstDifference(uint64_t a, uint64_t b, bool& right) {
  right = __builtin_bswap64(a) > __builtin_bswap64(b);
  return __builtin_ctzll(a ^ b) >> 3;
}

// Length (1..60) of the common prefix of `key` and the string at `other`
// from their second byte on (their first bytes are equal), and whether the
// key sorts after it, which decides the branch of the search tree (true at
// 60: equal strings go right).
inline int CompareKeys(const TSearchKey& key, const uint8_t* other, bool& right) {
  uint64_t b0 = Load64(other + 1);
  if (key.head0 != b0) return 1 + FirstDifference(key.head0, b0, right);
  uint64_t b1 = Load64(other + 9);
  if (key.head1 != b1) return 9 + FirstDifference(key.head1, b1, right);
  for (int i = 17; i < kLzhMaxMatch; i += 8) {
    uint64_t a = Load64(key.bytes + i);
    uint64_t b = Load64(other + i);
    if (a != b) {
      int at = i + FirstDifference(a, b, right);
      if (at >= kLzhMaxMatch) break;
      return at;
    }
  }
  right = true;
  return kLzhMaxMatch;
}

// Selects `b` where `mask` is all ones, `a` where it is zero.
template <typename T>
inline T Select(T a, T b, uint64_t mask) {
  return static_cast<T>(a ^ ((a ^ b) & static_cast<T>(mask)));
}

// Inserting the string at ring position r puts it into the tree of its first
// byte and records the longest match (ties: the nearest); a full-length match
// takes over the old node's place.
//
// The walk is bound by the chain of loads from one node to the next, and the
// direction taken at each node is a coin toss to the branch predictor. So the
// walk holds the current node's children and loads their children and first
// bytes while the current node is compared with the key, then selects among
// values already held by masks instead of branching. kNil's row of son_ and
// the bytes behind the ring exist, so the look-ahead past a leaf reads
// harmless values.
inline bool TMatchFinder::BeginInsert(int r, TInsertWalk& walk) {
  const int root = kLzhRingSize + 1 + text_[r];
  son_[r][0] = son_[r][1] = kNil;
  const int p = son_[root][1];
  if (p == kNil) {
    son_[root][1] = static_cast<uint16_t>(r);
    dad_[r] = static_cast<uint16_t>(root);
    matchLength_ = 0;
    return false;
  }
  walk.key = {&text_[r], Load64(&text_[r + 1]), Load64(&text_[r + 9])};
  walk.r = r;
  walk.p = p;
  walk.head = Load64(&text_[p + 1]);
  walk.left = son_[p][0];
  walk.rightChild = son_[p][1];
  walk.length = 0;
  walk.position = matchPosition_;
  return true;
}

inline bool TMatchFinder::StepInsert(TInsertWalk& walk) {
  const int p = walk.p;
  const int left = walk.left;
  const int rightChild = walk.rightChild;
  const int leftLeft = son_[left][0];
  const int leftRight = son_[left][1];
  const int rightLeft = son_[rightChild][0];
  const int rightRight = son_[rightChild][1];
  const uint64_t leftHead = Load64(&text_[left + 1]);
  const uint64_t rightHead = Load64(&text_[rightChild + 1]);
  bool right;
  int i = walk.key.head0 != walk.head ? 1 + FirstDifference(walk.key.head0, walk.head, right)
                                      : CompareKeys(walk.key, &text_[p], right);
  int distance = ((walk.r - p) & (kLzhRingSize - 1)) - 1;
  // Without a branch: whether a node improves the match is a coin toss too.
  const bool better = (i > kLzhThreshold) & ((i > walk.length) | ((i == walk.length) & (distance < walk.position)));
  const uint64_t keep = 0 - static_cast<uint64_t>(better);
  walk.length = Select(walk.length, i, keep);
  walk.position = Select(walk.position, distance, keep);
  if (i == kLzhMaxMatch) {
    matchLength_ = walk.length;
    matchPosition_ = walk.position;
    ReplaceNode(p, walk.r);
    return true;
  }
  const uint64_t take = 0 - static_cast<uint64_t>(right);
  const int next = Select(left, rightChild, take);
  if (next == kNil) {
    son_[p][right] = static_cast<uint16_t>(walk.r);
    dad_[walk.r] = static_cast<uint16_t>(p);
    matchLength_ = walk.length;
    matchPosition_ = walk.position;
    return true;
  }
  walk.head = Select(leftHead, rightHead, take);
  walk.left = Select(leftLeft, rightLeft, take);
  walk.rightChild = Select(leftRight, rightRight, take);
  walk.p = next;
  return false;
}

void TMatchFinder::ReplaceNode(int p, int r) {
  dad_[r] = dad_[p];
  son_[r][0] = son_[p][0];
  son_[r][1] = son_[p][1];
  dad_[son_[p][0]] = static_cast<uint16_t>(r);
  dad_[son_[p][1]] = static_cast<uint16_t>(r);
  if (son_[dad_[p]][1] == p) {
    son_[dad_[p]][1] = static_cast<uint16_t>(r);
  } else {
    son_[dad_[p]][0] = static_cast<uint16_t>(r);
  }
  dad_[p] = kNil;
}

// String r - k is k spaces, then the bytes from r on. When the byte at r is
// not a space, string r - k and string r - j (j < k) first differ at offset
// j, where the first has a space and the second the byte at r: each string
// sorts after all before it (the byte at r above a space) or before them all,
// and the 60 walks (1830 nodes, with compares up to 60 bytes long) build a
// chain from r - 1 down to r - 60 on one side. The chain is laid at once.
// The matches those insertions find are never coded, and the one at r is
// searched afresh.
void TMatchFinder::InsertStart(int r) {
  const uint8_t next = text_[r];
  if (next == ' ') {
    for (int i = 1; i <= kLzhMaxMatch; ++i) InsertNode(r - i);
    return;
  }
  const int side = next > ' ' ? 0 : 1;  // a later string is smaller: left
  const int root = kLzhRingSize + 1 + ' ';
  son_[root][1] = static_cast<uint16_t>(r - 1);
  dad_[r - 1] = static_cast<uint16_t>(root);
  for (int k = 1; k <= kLzhMaxMatch; ++k) {
    const int node = r - k;
    son_[node][side] = static_cast<uint16_t>(k < kLzhMaxMatch ? node - 1 : kNil);
    son_[node][1 - side] = kNil;
    if (k > 1) dad_[node] = static_cast<uint16_t>(node + 1);
  }
  matchLength_ = 0;
}

void TMatchFinder::DeleteNode(int p) {
  if (dad_[p] == kNil) return;
  int q;
  if (son_[p][1] == kNil) {
    q = son_[p][0];
  } else if (son_[p][0] == kNil) {
    q = son_[p][1];
  } else {
    q = son_[p][0];
    if (son_[q][1] != kNil) {
      do {
        q = son_[q][1];
      } while (son_[q][1] != kNil);
      son_[dad_[q]][1] = son_[q][0];
      dad_[son_[q][0]] = dad_[q];
      son_[q][0] = son_[p][0];
      dad_[son_[p][0]] = q;
    }
    son_[q][1] = son_[p][1];
    dad_[son_[p][1]] = q;
  }
  dad_[q] = dad_[p];
  if (son_[dad_[p]][1] == p) {
    son_[dad_[p]][1] = q;
  } else {
    son_[dad_[p]][0] = q;
  }
  dad_[p] = kNil;
}

int64_t TEncoder::Run(const TLZHWriteProc& write, const TLZHReadProc& read) {
  read_ = &read;
  write_ = &write;
  next_ = end_ = inBlock_;
  inputDone_ = false;
  out_.Reset();
  tree_.Start();
  matchPosition_ = matchLength_ = 0;
  InitTrees();
  constexpr int kMask = kLzhRingSize - 1;
  int s = 0;
  int r = kLzhRingSize - kLzhMaxMatch;
  // Spaces, then zeros where the input has not come yet (the comparisons of
  // a short input run into them, and they decide ties as zeros).
  std::memset(text_, ' ', r);
  std::memset(text_ + r, 0, sizeof text_ - r);
  int len = 0;
  for (uint8_t c; len < kLzhMaxMatch && NextByte(c); ++len) text_[r + len] = c;
  int64_t textSize = len;
  InsertStart(r);
  InsertNode(r);
  do {
    if (matchLength_ > len) matchLength_ = len;
    if (matchLength_ <= kLzhThreshold) {
      matchLength_ = 1;
      LzhPutSymbol(tree_, out_, text_[r]);
    } else {
      PutMatch(tree_, out_, matchLength_, matchPosition_);
    }
    FlushIfFull();
    int lastMatchLength = matchLength_;
    int i = 0;
    for (uint8_t c; i < lastMatchLength && NextByte(c); ++i) {
      DeleteNode(s);
      text_[s] = c;
      if (s < kLzhMaxMatch - 1) text_[s + kLzhRingSize] = c;
      s = (s + 1) & kMask;
      r = (r + 1) & kMask;
      InsertNode(r);
    }
    textSize += i;
    while (i++ < lastMatchLength) {
      DeleteNode(s);
      s = (s + 1) & kMask;
      r = (r + 1) & kMask;
      if (--len) InsertNode(r);
    }
  } while (len > 0);
  out_.Finish();
  Flush();
  return textSize;
}

// ---- Parallel encoder ----
//
// The same bytes as TEncoder, for long inputs. The sequence of tree updates
// does not depend on the matches chosen: at every step the string at s leaves
// the ring, one input byte replaces it, and the string at the new r is
// inserted (after the input ends, the last insertion is skipped). Only the
// result of the insertion at each coded position is used. So workers, each
// keeping the trees of some first bytes in a finder of its own, follow the
// whole ring and record the match found at every position whose tree they
// keep, while the calling thread reads the input and codes.
//
// Positions are counted from the first input byte (ring position 4036);
// step k (k >= 0) removes the string at ring position k mod 4096, stores
// input byte 60 + k, and inserts the string at position k + 1. Epoch e takes
// the steps that insert positions e * kEpoch to (e + 1) * kEpoch - 1. Each
// worker runs ahead on its own, up to kSlots epochs past the one being coded,
// so that a worker the scheduler holds back briefly costs no one else.

constexpr int64_t kEpoch = 1 << 17;
constexpr int64_t kSlots = 7;                           // epochs of results held
constexpr int64_t kInputRing = (kSlots + 1) * kEpoch;   // bytes of input held
constexpr int64_t kParallelMinInput = 4 * kEpoch;
static_assert((kInputRing & (kInputRing - 1)) == 0);

// A match as the coder takes it: length in the low byte, position above.
using TPackedMatch = uint32_t;

// The input as both sides see it: position p at ring[p mod kInputRing], valid
// below `available`; `total` is the input's length once it has ended.
struct TInputRing {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kInputRing);
  uint8_t At(int64_t position) const { return bytes[static_cast<size_t>(position & (kInputRing - 1))]; }
};

class TTreeWorker : public TMatchFinder {
 public:
  // Fills the ring as the coder starts it and makes the first insertions.
  // REQUIRES: the input holds at least kLzhMaxMatch bytes.
  void Start(const std::array<uint8_t, 256>& owner, int id, const TInputRing& in, TPackedMatch* results) {
    owner_ = &owner;
    id_ = id;
    InitTrees();
    r_ = kLzhRingSize - kLzhMaxMatch;
    std::memset(text_, ' ', r_);
    for (int i = 0; i < kLzhMaxMatch; ++i) text_[r_ + i] = in.At(i);
    for (int i = 1; i <= kLzhMaxMatch; ++i)
      if (Mine(r_ - i)) InsertNode(r_ - i);
    if (Mine(r_)) {
      InsertNode(r_);
      results[0] = Packed();
    }
  }
  // Runs the steps whose insertions fall in [first, last) and lie before
  // `end` (the input's length, or more while it is unknown), writing
  // results[position - first].
  void RunEpoch(int64_t first, int64_t last, int64_t end, const TInputRing& in, TPackedMatch* results) {
    constexpr int kMask = kLzhRingSize - 1;
    for (int64_t k = std::max<int64_t>(first - 1, 0); k + 1 < last && k < end; ++k) {
      DeleteNode(s_);
      if (k + kLzhMaxMatch < end) {
        uint8_t c = in.At(k + kLzhMaxMatch);
        text_[s_] = c;
        if (s_ < kLzhMaxMatch - 1) text_[s_ + kLzhRingSize] = c;
      }
      s_ = (s_ + 1) & kMask;
      r_ = (r_ + 1) & kMask;
      if (k + 1 < end && Mine(r_)) {
        InsertNode(r_);
        results[k + 1 - first] = Packed();
      }
    }
  }

 private:
  bool Mine(int position) const { return (*owner_)[text_[position]] == id_; }
  TPackedMatch Packed() const {
    return static_cast<TPackedMatch>(matchLength_) | (static_cast<TPackedMatch>(matchPosition_ & 0xFFFF) << 8);
  }

  const std::array<uint8_t, 256>* owner_ = nullptr;
  int id_ = 0;
  int s_ = 0;
  int r_ = 0;
};

class TParallelEncoder {
 public:
  TParallelEncoder(const TLZHWriteProc& write, const TLZHReadProc& read, const std::vector<uint8_t>& head,
                   int workers)
      : write_(write), read_(read), workers_(static_cast<size_t>(workers)), done_(static_cast<size_t>(workers), 0) {
    std::copy(head.begin(), head.end(), in_.bytes.begin());
    available_ = static_cast<int64_t>(head.size());
  }
  int64_t Run();

 private:
  void AssignTrees();
  void WorkerLoop(size_t id);
  // Reads input while the ring has room; true when any was read.
  bool ReadAhead();
  void Code(int64_t last, int64_t end);
  TPackedMatch* Slot(int64_t epoch) { return results_.data() + static_cast<size_t>((epoch % kSlots) * kEpoch); }
  void Flush() {
    write_(outBlock_.data(), out_.Buffered());
    out_.Drain();
  }

  const TLZHWriteProc& write_;
  const TLZHReadProc& read_;
  TInputRing in_;
  std::vector<TTreeWorker> workers_;
  std::array<uint8_t, 256> owner_{};
  std::vector<TPackedMatch> results_ = std::vector<TPackedMatch>(static_cast<size_t>(kSlots * kEpoch));

  // Shared state, under mutex_; every change is announced on changed_.
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t available_ = 0;      // input bytes in the ring so far
  bool ended_ = false;         // the input has ended at available_
  int64_t coded_epochs_ = 0;   // epochs the coder is done with
  std::vector<int64_t> done_;  // epochs each worker is done with
  bool stop_ = false;

  TLzhHuffman tree_;
  int64_t coded_ = 0;  // the next position to code
  std::vector<uint8_t> outBlock_ = std::vector<uint8_t>(kBlock + TLzhBitWriter::kSymbolBytes);
  TLzhBitWriter out_{outBlock_.data()};
};

// Each first byte's tree goes to the worker with the least work so far,
// heaviest trees first; a tree's work grows a little faster than its size.
void TParallelEncoder::AssignTrees() {
  std::array<int64_t, 256> count{};
  for (int64_t i = 0, n = std::min(available_, kParallelMinInput); i < n; ++i) ++count[in_.At(i)];
  std::array<std::pair<double, int>, 256> weight;
  for (int b = 0; b < 256; ++b) {
    double c = static_cast<double>(count[b]);
    weight[b] = {c * std::log2(c + 2), b};
  }
  std::sort(weight.begin(), weight.end(), std::greater<>());
  std::vector<double> load(workers_.size(), 0.0);
  for (const auto& [w, b] : weight) {
    size_t least = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    owner_[b] = static_cast<uint8_t>(least);
    load[least] += w;
  }
}

void TParallelEncoder::WorkerLoop(size_t id) {
  for (int64_t e = 0;; ++e) {
    int64_t end;
    {
      std::unique_lock lock(mutex_);
      // Input through the epoch's last lookahead byte, and a free slot.
      changed_.wait(lock, [&] {
        return stop_ || ((ended_ || available_ >= (e + 1) * kEpoch + kLzhMaxMatch) && e < coded_epochs_ + kSlots);
      });
      if (stop_ || (ended_ && e * kEpoch >= available_)) return;
      end = ended_ ? available_ : INT64_MAX;
    }
    workers_[id].RunEpoch(e * kEpoch, (e + 1) * kEpoch, end, in_, Slot(e));
    std::lock_guard lock(mutex_);
    done_[id] = e + 1;
    changed_.notify_all();
  }
}

bool TParallelEncoder::ReadAhead() {
  int64_t have, room;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    have = available_;
    room = coded_epochs_ * kEpoch + kInputRing - have;  // the coder still reads from its epoch on
  }
  if (room < kBlock) return false;
  // Up to the end of the ring's storage, so one read lands in one piece.
  int64_t at = have & (kInputRing - 1);
  int64_t ask = std::min({room, kInputRing - at, static_cast<int64_t>(kBlock)});
  int64_t got = read_(in_.bytes.data() + at, ask);
  std::lock_guard lock(mutex_);
  if (got > 0) {
    available_ += got;
  } else {
    ended_ = true;
  }
  changed_.notify_all();
  return true;
}

// Codes the positions before `last` exactly as TEncoder::Run does; `end` is
// the input's length, or more while it is unknown.
void TParallelEncoder::Code(int64_t last, int64_t end) {
  last = std::min(last, end);
  while (coded_ < last) {
    TPackedMatch m = Slot(coded_ / kEpoch)[coded_ % kEpoch];
    int64_t length = std::min<int64_t>({m & 0xFF, kLzhMaxMatch, end - coded_});
    if (length <= kLzhThreshold) {
      LzhPutSymbol(tree_, out_, in_.At(coded_));
      length = 1;
    } else {
      PutMatch(tree_, out_, static_cast<int>(length), static_cast<int>(m >> 8));
    }
    if (out_.Buffered() >= kBlock) Flush();
    coded_ += length;
  }
}

int64_t TParallelEncoder::Run() {
  AssignTrees();
  for (size_t w = 0; w < workers_.size(); ++w) workers_[w].Start(owner_, static_cast<int>(w), in_, Slot(0));
  std::vector<std::thread> threads;
  auto stopAll = [&] {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    for (std::thread& t : threads) t.join();
  };
  int64_t total;
  try {
    for (size_t w = 0; w < workers_.size(); ++w) threads.emplace_back([this, w] { WorkerLoop(w); });
    for (int64_t e = 0;; ++e) {
      while (ReadAhead()) {
      }
      int64_t end;
      {
        std::unique_lock lock(mutex_);
        if (ended_ && e * kEpoch >= available_) break;
        changed_.wait(lock, [&] { return std::all_of(done_.begin(), done_.end(), [&](int64_t d) { return d > e; }); });
        end = ended_ ? available_ : INT64_MAX;
      }
      Code((e + 1) * kEpoch, end);
      std::lock_guard lock(mutex_);
      coded_epochs_ = e + 1;
      changed_.notify_all();
    }
    total = available_;
  } catch (...) {
    stopAll();
    throw;
  }
  stopAll();
  out_.Finish();
  Flush();
  return total;
}

// Serves the whole input, already read into `head`.
TLZHReadProc HeadOnly(const std::vector<uint8_t>& head) {
  return [&head, at = size_t{0}](void* buffer, int64_t count) mutable -> int64_t {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(head.size() - at));
    if (n > 0) std::memcpy(buffer, head.data() + at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    return n;
  };
}

// ---- Interleaved encoder ----
//
// Many short inputs on one thread. Each insertion's walk is a chain of
// dependent loads and compares that leaves most of the core idle, so up to
// four coders (lanes), each with its own ring, trees and Huffman tree, can
// take turns one tree node at a time, for the core to work on the walks of
// all lanes at once. Between two walks a lane codes and deletes on its own. A
// lane that is done with its input takes the next one.
//
// Measured on the journal's memos (bench/store/journal_bench.cpp), one lane
// is the fastest: a second lane costs some 10% (its tables crowd the first
// level cache, and each lane's end of walk is a branch the others wait on).
// One lane still beats TEncoder on short inputs, as it reads its input in
// place and starts only the part of its ring and trees the input reaches.
//
// A lane follows the same steps as TEncoder::Run, as numbered by
// TParallelEncoder: the 60 insertions of the ring's start (InsertStart), the
// insertion of position 0 (ring position 4036), then for
// each k >= 0: code position k when it is the next to code, and, while k + 1
// is inside the input, delete the string at ring position k mod 4096, store
// input byte k + 60 (once there is one) and insert position k + 1.

constexpr int kLaneBlock = 1 << 14;  // output bytes handed on at once

class TLaneEncoder : public TMatchFinder {
 public:
  // Starts coding `input`; returns Advance()'s answer.
  bool Start(size_t index, const uint8_t* data, int64_t size) {
    index_ = index;
    in_ = data;
    size_ = size;
    step_ = -1;
    coded_ = 0;
    s_ = 0;
    r_ = kLzhRingSize - kLzhMaxMatch;
    out_.Reset();
    tree_.Start();
    matchPosition_ = matchLength_ = 0;
    StartRing(size);
    std::memcpy(text_ + r_, data, static_cast<size_t>(std::min<int64_t>(size, kLzhMaxMatch)));
    return Advance();
  }
  // One node of the walk under way; true when the insertion is done.
  bool Step() { return StepInsert(walk_); }
  // Goes on after an insertion until the next walk has begun (true) or the
  // input is coded to its end (false).
  bool Advance();
  // Writes the last bits.
  void Finish(const TLZHEachWriteProc& write) {
    out_.Finish();
    Flush(write);
  }
  void FlushIfFull(const TLZHEachWriteProc& write) {
    if (out_.Buffered() >= kLaneBlock) Flush(write);
  }

 private:
  void Flush(const TLZHEachWriteProc& write) {
    write(index_, outBlock_, out_.Buffered());
    out_.Drain();
  }
  // The ring and trees as TEncoder::Run starts them, as far as an input of
  // `size` bytes will look: a short one leaves most of the ring unread, and
  // what a lane's earlier inputs left there is never read (the lanes keep
  // several rings busy in the cache at once). Nodes are deleted at ring
  // positions below `size` before they are inserted, so only their links
  // start empty; the strings compared start at positions 3976 and on,
  // wrapping round to below `size`, and reach 68 bytes further.
  void StartRing(int64_t size) {
    const int64_t used = size + kLzhMaxMatch + 16;
    if (used >= r_ - kLzhMaxMatch) {
      InitTrees();
      std::memset(text_, ' ', r_);
    } else {
      for (int i = kLzhRingSize + 1; i <= kLzhRingSize + 256; ++i) son_[i][1] = kNil;
      for (int i = 0; i < size; ++i) dad_[i] = kNil;
      std::memset(text_, ' ', static_cast<size_t>(used));
      std::memset(text_ + r_ - kLzhMaxMatch, ' ', kLzhMaxMatch);
    }
    std::memset(text_ + r_, 0, sizeof text_ - r_);
  }

  size_t index_ = 0;
  const uint8_t* in_ = nullptr;
  int64_t size_ = 0;
  int64_t step_ = 0;   // the position inserted last, -1 before the ring's start
  int64_t coded_ = 0;  // the next position to code
  int s_ = 0;
  int r_ = 0;
  TInsertWalk walk_{};
  TLzhHuffman tree_;
  uint8_t outBlock_[kLaneBlock + TLzhBitWriter::kSymbolBytes];
  TLzhBitWriter out_{outBlock_};
};

bool TLaneEncoder::Advance() {
  constexpr int kMask = kLzhRingSize - 1;
  for (;;) {
    if (step_ < 0) {
      InsertStart(r_);
      step_ = 0;
      if (BeginInsert(r_, walk_)) return true;
      continue;
    }
    if (step_ == coded_) {
      int length = static_cast<int>(std::min<int64_t>(matchLength_, size_ - coded_));
      if (length <= kLzhThreshold) {
        LzhPutSymbol(tree_, out_, text_[r_]);
        length = 1;
      } else {
        PutMatch(tree_, out_, length, matchPosition_);
      }
      coded_ += length;
    }
    if (step_ + 1 >= size_) return false;
    DeleteNode(s_);
    if (step_ + kLzhMaxMatch < size_) {
      uint8_t c = in_[step_ + kLzhMaxMatch];
      text_[s_] = c;
      if (s_ < kLzhMaxMatch - 1) text_[s_ + kLzhRingSize] = c;
    }
    s_ = (s_ + 1) & kMask;
    r_ = (r_ + 1) & kMask;
    ++step_;
    if (BeginInsert(r_, walk_)) return true;
  }
}

template <int Lanes>
struct TLaneSet {
  TLaneEncoder lane[Lanes];
};

template <int Lanes>
void EncodeInLanes(TLaneSet<Lanes>& set, std::span<const TLzhInput> inputs, const TLZHEachWriteProc& write) {
  size_t next = 0;
  bool busy[Lanes];
  // Gives `lane` inputs until one needs walks; false when none is left.
  auto refill = [&](TLaneEncoder& lane) {
    while (next < inputs.size()) {
      size_t i = next++;
      if (lane.Start(i, inputs[i].data(), static_cast<int64_t>(inputs[i].size()))) return true;
      lane.Finish(write);
    }
    return false;
  };
  int active = 0;
  for (int j = 0; j < Lanes; ++j) {
    busy[j] = refill(set.lane[j]);
    active += busy[j];
  }
  while (active > 0) {
    for (int j = 0; j < Lanes; ++j) {
      TLaneEncoder& lane = set.lane[j];
      if (!busy[j] || !lane.Step()) continue;
      if (lane.Advance()) {
        lane.FlushIfFull(write);
        continue;
      }
      lane.Finish(write);
      if (!refill(lane)) {
        busy[j] = false;
        --active;
      }
    }
  }
}

constexpr int kDefaultLanes = 1;  // see above

template <int Lanes>
void EncodeWith(std::span<const TLzhInput> inputs, const TLZHEachWriteProc& write) {
  WithThreadTables<TLaneSet<Lanes>>([&](TLaneSet<Lanes>& set) { EncodeInLanes(set, inputs, write); });
}

// ---- Decoder ----

class TDecoder {
 public:
  int64_t Run(int64_t size, const TLZHWriteProc& write, const TLZHReadProc& read);

 private:
  static constexpr int kHistory = kLzhRingSize;
  TLzhHuffman tree_;
  uint8_t inBlock_[kBlock];
  // The last 4096 bytes produced, then the bytes of the current block. At the
  // start the history is the ring as the coder starts it: ring position 4036
  // is the first output byte, positions 0..4035 hold spaces, and 4036..4095,
  // which a sound code never refers to before writing them, hold zeros.
  uint8_t out_[kHistory + kBlock + kLzhMaxMatch];
};

int64_t TDecoder::Run(int64_t size, const TLZHWriteProc& write, const TLZHReadProc& read) {
  if (size <= 0) return 0;
  tree_.Start();
  TLzhBitReader in(read, inBlock_, kBlock);
  std::memset(out_, 0, kLzhMaxMatch);
  std::memset(out_ + kLzhMaxMatch, ' ', kHistory - kLzhMaxMatch);
  uint8_t* const start = out_ + kHistory;
  uint8_t* pos = start;
  int64_t produced = 0;
  int64_t written = 0;
  auto flush = [&] {
    int64_t n = std::min<int64_t>(pos - start, size - written);
    if (n > 0) write(start, n);
    written += n;
    std::memmove(out_, pos - kHistory, kHistory);
    pos = start;
  };
  while (produced < size) {
    int c = LzhGetSymbol(tree_, in);
    if (c < 256) {
      *pos++ = static_cast<uint8_t>(c);
      ++produced;
    } else {
      if (in.Available() < 14) in.Refill();
      uint32_t bits = in.TakeBits(8);
      int extra = kPosition.length[bits] - 2;
      int position = (kPosition.upperBits[bits] << 6) | (((bits << extra) | in.TakeBits(extra)) & 0x3F);
      int length = c - 255 + kLzhThreshold;
      const uint8_t* from = pos - position - 1;
      if (position + 1 >= length) {
        std::memcpy(pos, from, length);
      } else {
        for (int k = 0; k < length; ++k) pos[k] = from[k];  // overlapping: a run
      }
      pos += length;
      produced += length;
    }
    if (pos - start > kBlock - kLzhMaxMatch) flush();
  }
  flush();
  return produced;
}

}  // namespace

TLZHReadProc LzhStreamReader(TStream& input) {
  return [&input](void* buffer, int64_t count) -> int64_t {
    int64_t n = std::min(count, std::max<int64_t>(0, input.Remaining()));
    input.ReadBuffer(buffer, n);
    return n;
  };
}

TLZHWriteProc LzhStreamWriter(TStream& output) {
  return [&output](const void* buffer, int64_t count) { output.WriteBuffer(buffer, count); };
}

int64_t TLZH::Encode(const TLZHWriteProc& write, const TLZHReadProc& read) {
  int workers = Threads > 0 ? Threads : static_cast<int>(std::min(ProcessorsAvailable(), 8u));
  auto serial = [&](const TLZHReadProc& from) {
    return WithThreadTables<TEncoder>([&](TEncoder& e) { return e.Run(write, from); });
  };
  if (workers < 2) return serial(read);
  // Short inputs (every memo value) take the serial coder: threads would cost
  // more than they save.
  std::vector<uint8_t> head;
  bool ended = false;
  while (!ended && static_cast<int64_t>(head.size()) < kParallelMinInput) {
    size_t have = head.size();
    // Small reads first: a memo value ends within a few kilobytes.
    int64_t ask = std::clamp<int64_t>(static_cast<int64_t>(have), 4096, kBlock);
    head.resize(have + static_cast<size_t>(ask));
    int64_t got = read(head.data() + have, ask);
    head.resize(have + static_cast<size_t>(std::max<int64_t>(got, 0)));
    ended = got <= 0;
  }
  if (ended) return serial(HeadOnly(head));
  std::unique_ptr<TParallelEncoder> encoder;
  try {
    encoder = std::make_unique<TParallelEncoder>(write, read, head, workers);
  } catch (const std::bad_alloc&) {
    throw ElzhException(lzh_messages::kNoMemory);
  }
  return encoder->Run();
}

int64_t TLZH::Decode(int64_t size, const TLZHWriteProc& write, const TLZHReadProc& read) {
  if (size <= 0) return 0;
  return WithThreadTables<TDecoder>([&](TDecoder& d) { return d.Run(size, write, read); });
}

void LzhEncodeEach(std::span<const TLzhInput> inputs, const TLZHEachWriteProc& write, int lanes) {
  switch (lanes <= 0 ? kDefaultLanes : std::min(lanes, 4)) {
    case 1:
      return EncodeWith<1>(inputs, write);
    case 2:
      return EncodeWith<2>(inputs, write);
    case 3:
      return EncodeWith<3>(inputs, write);
    default:
      return EncodeWith<4>(inputs, write);
  }
}

TLzhPositionCode LzhPositionCode(int upperBits) { return kPosition.encode[upperBits & 63]; }

}  // namespace orisonary
