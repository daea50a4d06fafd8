/*
 * Builds small archives in memory with libarchive, so that a test can hand exact bytes to the code
 * it exercises without touching the disk. Both builders open a writer over a local byte vector,
 * write headers and data, and close the writer before returning the vector. The vector is declared
 * ahead of the writer in both, because the writer keeps its address and may still write to it
 * while being freed. Errors from setup, headers and closing become exceptions.
 */
#include "tests/unit/src/updates/install/test_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

#include <memory>
#include <stdexcept>

namespace dovra::updates::testing {
namespace {

// Lets unique_ptr free the writer when check() throws halfway through an archive.
struct WriterFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Status codes in libarchive fall as they get worse: ARCHIVE_OK is 0, and ARCHIVE_FAILED and
// ARCHIVE_FATAL lie below ARCHIVE_WARN. A warning therefore passes and the archive is still built.
void check(struct archive* a, int status) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
}

// Returning the full size tells libarchive that the whole block was taken; a smaller count would
// make it offer the rest again.
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  auto* bytes = static_cast<Bytes*>(out);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  return static_cast<la_ssize_t>(size);
}

std::unique_ptr<struct archive, WriterFree> open_writer(Bytes& out, bool compress, bool raw) {
  std::unique_ptr<struct archive, WriterFree> writer(archive_write_new());
  if (raw) {
    check(writer.get(), archive_write_set_format_raw(writer.get()));
  } else {
    check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
  }
  if (compress) check(writer.get(), archive_write_add_filter_gzip(writer.get()));
  // Whole blocks of 512 bytes: a tar cut short is then cut inside a member, as in a real
  // broken download.
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  // The address of `out` is stored here and comes back as the second argument of append, so the
  // caller's vector must stay in place until the writer is gone.
  check(writer.get(), archive_write_open(writer.get(), &out, nullptr, append, nullptr));
  return writer;
}

}  // namespace

// Fields left out keep their defaults, so the modification time is the same in every entry made
// this way.
TestEntry file(std::string path, std::string content, mode_t mode) {
  return {.kind = TestEntry::Kind::file,
          .path = std::move(path),
          .content = std::move(content),
          .mode = mode};
}
TestEntry folder(std::string path, mode_t mode) {
  return {.kind = TestEntry::Kind::folder, .path = std::move(path), .mode = mode};
}
TestEntry symlink(std::string path, std::string target) {
  return {.kind = TestEntry::Kind::symlink,
          .path = std::move(path),
          .content = std::move(target),
          .mode = 0777};
}
TestEntry hardlink(std::string path, std::string target) {
  return {.kind = TestEntry::Kind::hardlink, .path = std::move(path), .content = std::move(target)};
}

Bytes make_archive(const std::vector<TestEntry>& entries, bool compress) {
  Bytes out;
  auto writer = open_writer(out, compress, false);
  for (const auto& spec : entries) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), spec.path.c_str());
    archive_entry_set_perm(entry.get(), spec.mode);
    archive_entry_set_mtime(entry.get(), spec.mtime, 0);
    std::size_t size = 0;
    switch (spec.kind) {
      case TestEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // A non-zero `zero_bytes` wins over `content`, so a spec can describe a large file without
        // holding its data.
        size = spec.zero_bytes ? spec.zero_bytes : spec.content.size();
        break;
      case TestEntry::Kind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case TestEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), spec.content.c_str());
        break;
      case TestEntry::Kind::hardlink:
        // A tar marks a hard link by its link name, so the entry is a regular file of size 0 and
        // no data follows.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), spec.content.c_str());
        break;
      case TestEntry::Kind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case TestEntry::Kind::device:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
    }
    // The header records the size, so it must be known before any data is written; kinds other
    // than `file` leave it at 0.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    check(writer.get(), archive_write_header(writer.get(), entry.get()));
    if (spec.zero_bytes) {
      const std::string zeros(64 * 1024, '\0');
      // For example, 100,000 zeros go out as 65,536 and then 34,464 bytes.
      for (std::size_t left = spec.zero_bytes; left > 0;) {
        auto chunk = std::min(left, zeros.size());
        archive_write_data(writer.get(), zeros.data(), chunk);
        left -= chunk;
      }
    } else if (size) {
      archive_write_data(writer.get(), spec.content.data(), spec.content.size());
    }
  }
  // Closing writes the end of the tar and flushes the gzip stream into `out`. It is done
  // explicitly because an error met while the deleter frees the writer would go unnoticed.
  check(writer.get(), archive_write_close(writer.get()));
  return out;
}

Bytes gzip(const Bytes& bytes) {
  Bytes out;
  auto writer = open_writer(out, true, true);
  // The raw format still needs one regular-file entry before it takes data, though it writes no
  // header for it.
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), "data");
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  check(writer.get(), archive_write_header(writer.get(), entry.get()));
  archive_write_data(writer.get(), bytes.data(), bytes.size());
  check(writer.get(), archive_write_close(writer.get()));
  return out;
}

}  // namespace dovra::updates::testing
