// An independent reader: Python's zlib module reads archives written here,
// volume by volume and block by block, and must get back every file's bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BackupTestSupport.h"
#include "backup/BackupFile.h"

namespace orisonary {
namespace {

using testing::TScratch;
namespace fs = std::filesystem;

// The reader runs under this interpreter; where nothing is executable at this path, the test is
// skipped rather than failed.
constexpr const char* kPython = "/usr/bin/python3";

// Writes entry k's data to <out>/<k>.dat and the entry names, one a line, to
// <out>/names.txt. Asserts the layout as it goes.
constexpr const char* kReader = R"PY(
import os, struct, sys, zlib
archive, out = sys.argv[1], sys.argv[2]
volume = 1
f = open(archive, 'rb')
def i32():
    b = f.read(4)
    assert len(b) == 4, 'truncated'
    return struct.unpack('<i', b)[0]
def segment(buf):
    assert f.read(4) == b'EC2\0', 'segment mark'
    while True:
        n = i32()
        if n == 0:
            return
        if n > 0:
            d = zlib.decompressobj()
            data = d.decompress(f.read(n))
            assert d.eof and not d.unused_data, 'one whole zlib stream'
        else:
            data = f.read(-n)
            assert len(data) == -n
        assert len(data) <= 16384
        buf += data
f.read(i32())
i32(); i32()
entries = []
while True:
    n = i32()
    if n == 0:
        break
    name = f.read(n)
    if name.startswith(b'NEXT:DISK'):
        volume += 1
        assert int(name[9:]) == volume
        f = open(os.path.splitext(archive)[0] + '.%03d' % volume, 'rb')
        segment(entries[-1][1])
        continue
    i32()
    entries.append((name, bytearray()))
    segment(entries[-1][1])
assert f.read() == b'', 'bytes after the end mark'
for k, (name, data) in enumerate(entries):
    open(os.path.join(out, '%d.dat' % k), 'wb').write(data)
open(os.path.join(out, 'names.txt'), 'wb').write(b'\n'.join(name for name, _ in entries))
)PY";

// kReader knows nothing of the component. It walks the header, then the entry names, then each
// marked segment of positive-length zlib streams and negative-length stored blocks, and it follows
// each NEXT:DISK name into the next numbered volume file.
TEST(IndependentReader, PythonZlibReadsEveryBlockOfEveryVolume) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
  TScratch scratch;
  // The reader asserts that no decoded block exceeds 16384 bytes, so these sizes sit around that
  // limit: empty, exactly one full block, one byte spilling into a second block, and several
  // blocks each of random and of text bytes.
  std::vector<std::string> originals = {"", testing::RandomBytes(16384, 1), testing::TextBytes(16385, 2),
                                        testing::RandomBytes(50000, 3), testing::TextBytes(90000, 4)};
  for (size_t i = 0; i < originals.size(); ++i) testing::WriteFile(scratch / ("src/f" + std::to_string(i)), originals[i]);
  testing::WriteFile(scratch / "reader.py", kReader);

  for (TCompressionLevel level : {clFastest, clNone, clMax}) {
    // 0 writes a single volume; 40000 spans volumes, so the reader must carry an entry's data on
    // past a NEXT:DISK name.
    for (int32_t maxSize : {0, 40000}) {
      SCOPED_TRACE(std::to_string(level) + " " + std::to_string(maxSize));
      // One output folder per level and size, so the .dat files of one run are never read as
      // another's.
      std::string out = scratch / ("out" + std::to_string(level) + "_" + std::to_string(maxSize));
      fs::create_directories(out);
      TBackupFile backup;
      backup.SetCompressionLevel(level);
      backup.SetMaxSize(maxSize);
      backup.SetSaveFileID(true);
      std::string archive = out + "/a.bck";
      ASSERT_TRUE(backup.Backup({scratch / "src/*.*"}, archive));
      // Single quotes keep each scratch path with spaces as one argument; any failed assert in the
      // script makes the exit status nonzero.
      std::string command = std::string(kPython) + " '" + (scratch / "reader.py") + "' '" + archive + "' '" + out + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::string names = testing::ReadFile(out + "/names.txt");
      // The file list comes first, so original i was written to entry i + 1's .dat file.
      ASSERT_EQ(names.substr(0, 10), "FILE:LIST\n");
      for (size_t i = 0; i < originals.size(); ++i) {
        // Compared with == so that a mismatch reports the index rather than printing tens of
        // kilobytes of both values.
        EXPECT_TRUE(testing::ReadFile(out + "/" + std::to_string(i + 1) + ".dat") == originals[i]) << i;
        EXPECT_NE(names.find(scratch / ("src/f" + std::to_string(i))), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace orisonary
