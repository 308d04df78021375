// Byte streams: the platform's TStream contract and its memory and file forms.
//
// A stream has a size and a position. Read and Write move up to Count bytes and
// return how many moved; ReadBuffer and WriteBuffer move exactly Count bytes or
// raise EReadError "Stream read error" / EWriteError "Stream write error".
// Positions and sizes are 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace orisonary {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;
  // Tells the stream that Count bytes are about to be written from its
  // position: a memory stream makes room for them at once, the reader of a
  // produced stream (PipeStream.h) learns its size. Others ignore it.
  virtual void ExpectWrite(int64_t count) { (void)count; }
  // The size if it is known now, else -1: the reader of a stream another
  // thread is writing knows it only once announced or at the end.
  virtual int64_t KnownSize() { return Size(); }

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  int64_t Remaining() { return Size() - Position(); }

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }

  // Copies Count bytes from Source's position; Count 0 copies all of Source
  // from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  void ExpectWrite(int64_t count) override { Reserve(position_ + count); }

  void Clear() { data_.clear(); position_ = 0; }
  // Makes room for Capacity bytes at once, so that writing them does not
  // regrow (and for a moment double) the buffer.
  void Reserve(int64_t capacity) {
    if (capacity > 0) data_.reserve(static_cast<size_t>(capacity));
  }
  const char* Memory() const { return data_.data(); }
  const std::string& Bytes() const { return data_; }
  // Moves the bytes out and leaves the stream empty.
  std::string TakeBytes();
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path);

 private:
  std::string data_;
  int64_t position_ = 0;
};

// File open modes: one access mode, optionally ORed with a share mode (the
// share modes are accepted for the callers' sake; processes coordinate through
// byte-range locks, not share modes).
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// A stream over a file descriptor, opened with O_CLOEXEC.
class TFileStream : public TStream {
 public:
  // Raises EFCreateError "Cannot create file "<path>". <reason>" or
  // EFOpenError "Cannot open file "<path>". <reason>".
  TFileStream(const std::string& path, uint16_t mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return path_; }
  int Handle() const { return fd_; }
  // Flushes the file's data to the device (fsync); raises EWriteError on failure.
  void Sync();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace orisonary
