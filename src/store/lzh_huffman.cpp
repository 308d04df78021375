#include "store/lzh_huffman.h"

#include <algorithm>

namespace orisonary {

void TLzhHuffman::Start() {
  for (int i = 0; i < kLzhSymbols; ++i) {
    freq_[i] = 1;
    son_[i] = static_cast<uint16_t>(i + kLzhNodes);
    prnt_[i + kLzhNodes] = static_cast<uint16_t>(i);
  }
  for (int i = 0, j = kLzhSymbols; j <= kLzhRoot; i += 2, ++j) {
    freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
    son_[j] = static_cast<uint16_t>(i);
    prnt_[i] = prnt_[i + 1] = static_cast<uint16_t>(j);
  }
  freq_[kLzhNodes] = 0xFFFF;
  prnt_[kLzhRoot] = 0;
}

void TLzhHuffman::Reconstruct() {
  // Gather the leaves, in node order, into nodes 0..313 with halved weights.
  int j = 0;
  for (int i = 0; i < kLzhNodes; ++i) {
    if (son_[i] >= kLzhNodes) {
      freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
      son_[j] = son_[i];
      ++j;
    }
  }
  // Pair nodes i, i + 1 into a new node, placed just after the last node of
  // weight not above the sum; the nodes behind it move up by one.
  for (int i = 0, j = kLzhSymbols; j < kLzhNodes; i += 2, ++j) {
    uint32_t f = freq_[i] + freq_[i + 1];
    int k = j - 1;
    while (f < freq_[k]) --k;
    ++k;
    std::copy_backward(freq_ + k, freq_ + j, freq_ + j + 1);
    std::copy_backward(son_ + k, son_ + j, son_ + j + 1);
    freq_[k] = static_cast<uint16_t>(f);
    son_[k] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < kLzhNodes; ++i) {
    int k = son_[i];
    if (k >= kLzhNodes) {
      prnt_[k] = static_cast<uint16_t>(i);
    } else {
      prnt_[k] = prnt_[k + 1] = static_cast<uint16_t>(i);
    }
  }
}

int TLzhHuffman::CodeLength(int symbol) const {
  int length = 0;
  for (int k = LeafNode(symbol); k != kLzhRoot; k = prnt_[k]) ++length;
  return length;
}

void LzhPutSymbol(TLzhHuffman& tree, TLzhBitWriter& out, int symbol) {
  // Walk leaf to root; the bit nearest the leaf is the code's last bit.
  // Words of 32 bits are kept leaf-side first and sent root-side first.
  uint32_t words[(kLzhNodes + 31) / 32];
  int count = 0;
  uint32_t code = 0;
  int length = 0;
  for (int k = tree.LeafNode(symbol); k != kLzhRoot; k = tree.Parent(k)) {
    code |= static_cast<uint32_t>(k & 1) << length;
    if (++length == 32) {
      words[count++] = code;
      code = 0;
      length = 0;
    }
  }
  out.Put(code, length);
  while (count > 0) out.Put(words[--count], 32);
  tree.Update(symbol);
}

void TLzhBitReader::RefillSlow() {
  while (count_ <= 56) {
    if (next_ == end_ && !exhausted_) {
      int64_t got = source_(block_, blockSize_);
      next_ = block_;
      end_ = block_ + (got > 0 ? got : 0);
      exhausted_ = got <= 0;
    }
    uint64_t byte = next_ < end_ ? *next_++ : 0;
    buf_ |= byte << (56 - count_);
    count_ += 8;
  }
}

}  // namespace orisonary
