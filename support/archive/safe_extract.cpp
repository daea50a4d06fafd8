/*
 * Unpacks a gzip-compressed tar archive from memory into an open folder, judging each entry before
 * any of it is written. The entry function moves into the folder, sets up a libarchive reader and
 * disk writer, and lends both to an Extraction. Its loop takes one header at a time, checks it,
 * rewrites its path and mode in place, then streams its data across. The entry count, the byte
 * counts and the top folder's name carry over from entry to entry. The first refusal or error ends
 * the work, and whatever earlier entries wrote stays in the destination.
 */
#include "support/archive/safe_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "support/archive/bundle_path.hpp"

namespace dovra::archive {
namespace {

// unique_ptr skips its deleter for a null handle, so a failed allocation needs no care here.
struct ReaderFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;
using Writer = std::unique_ptr<struct archive, WriterFree>;

// The secure flags back up the checks on each entry and add what a check on text cannot see: a
// link already on disk along the path being written. Restoring ownership is not asked for, so
// files belong to the user who unpacks.
constexpr int kDiskFlags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                           ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                           ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// libarchive returns null when it has recorded no message, and building a std::string from null is
// undefined.
std::string library_text(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

Error refused(const std::string& why) { return make_error("unsafe update archive: " + why); }

std::string shown(const std::string& text) { return "\"" + text + "\""; }

// Reached only for types that unpack turns away, so files, folders and symbolic links need no
// case.
const char* kind_name(mode_t type) {
  switch (type) {
    case AE_IFCHR:
    case AE_IFBLK:
      return "a device node";
    case AE_IFIFO:
      return "a FIFO";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "of an unknown kind";
  }
}

// Borrows both handles and the limits, which must outlive it. It serves a single run, since the
// counters and the top folder are never reset.
class Extraction {
 public:
  Extraction(struct archive* reader, struct archive* writer, const ExtractLimits& limits)
      : reader_(reader), writer_(writer), limits_(limits) {}

  Result<void> run() {
    for (bool first = true;; first = false) {
      archive_entry* entry = nullptr;
      // libarchive's codes fall as severity rises, so a status below ARCHIVE_WARN is a failure and
      // a mere warning passes. ARCHIVE_EOF is positive and needs its own test.
      int status = archive_read_next_header(reader_, &entry);
      if (status == ARCHIVE_EOF) break;
      if (status < ARCHIVE_WARN)
        return make_error("cannot read the update archive: " + library_text(reader_));
      // libarchive also reads plain tar; a release archive is always compressed.
      if (first && archive_filter_code(reader_, 0) != ARCHIVE_FILTER_GZIP) {
        return make_error("the update archive is not gzip-compressed");
      }
      // Folders, links and the bundle folder itself count too. With a limit of 3, the fourth
      // header is refused.
      if (++entries_ > limits_.max_entries) {
        return refused("more than " + std::to_string(limits_.max_entries) + " entries");
      }
      auto within = check_unpacked_size();
      if (!within) return within;
      auto unpacked = unpack(entry);
      if (!unpacked) return unpacked;
    }
    // Closing applies the folder permissions and times that libarchive holds back until the
    // contents are written. Left to the deleter, an error here would be lost.
    if (archive_write_close(writer_) < ARCHIVE_WARN) {
      return make_error("cannot finish unpacking the update: " + library_text(writer_));
    }
    return {};
  }

 private:
  // Filter 0 is the decompressed end of the reader's chain, so tar headers count as well as data,
  // and a flood of empty entries still uses up the limit.
  Result<void> check_unpacked_size() const {
    if (static_cast<std::uint64_t>(archive_filter_bytes(reader_, 0)) > limits_.max_bytes) {
      return refused("unpacks to more than " + std::to_string(limits_.max_bytes) + " bytes");
    }
    return {};
  }

  Result<void> unpack(archive_entry* entry) {
    const char* raw_path = archive_entry_pathname(entry);
    if (!raw_path) return refused("an entry has no readable name");
    // A copy, because setting the new pathname below replaces the text behind raw_path while later
    // messages still quote the original.
    const std::string path = raw_path;
    // Every entry lies under one top folder; a second would be unpacked over the first.
    const std::string top = path.substr(0, path.find('/'));
    if (!top_) top_ = top;
    if (top != *top_) {
      return refused("entries under two top folders, " + shown(*top_) + " and " + shown(top));
    }
    // "App/bin/run" becomes "bin/run".
    auto place = place_in_bundle(path);
    if (!place) return refused(place.error().message);
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);

    if (place->empty()) {
      // The bundle folder itself: the destination stands in for it.
      if (type == AE_IFDIR && !hardlink) return {};
      return refused(shown(path) + " takes the place of the bundle folder");
    }
    if (hardlink) {
      // A tar hard link names its target by archive path, so the target loses the top folder as
      // well: "App/lib/a" becomes "lib/a". A symbolic link's target is relative to the link's own
      // folder and stays as written.
      auto target = place_in_bundle(hardlink);
      if (!target) return refused("the hard link " + shown(path) + ": " + target.error().message);
      if (target->empty())
        return refused("the hard link " + shown(path) + " names the bundle folder");
      archive_entry_set_hardlink(entry, target->c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // A missing target becomes empty text, which check_link_target refuses.
      auto safe = check_link_target(*place, target ? target : "");
      if (!safe) return refused(safe.error().message);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return refused(shown(path) + " is " + kind_name(type));
    }

    // A sparse file can declare far more bytes than the stream carries, so declared sizes are
    // summed separately from the bytes read.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      declared_bytes_ += static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared_bytes_ > limits_.max_bytes) {
        return refused("unpacks to more than " + std::to_string(limits_.max_bytes) + " bytes");
      }
    }

    archive_entry_set_pathname(entry, place->c_str());
    // Only the permission bits travel: no set-id or sticky bits, nothing writable by others
    // in a folder an administrator may own, and folders stay usable for whoever unpacks and
    // later removes them.
    mode_t perm = archive_entry_perm(entry) & 0755;
    // A file with mode 0666 ends as 0644, and a folder with 0555 ends as 0755.
    if (type == AE_IFDIR) perm |= 0700;
    archive_entry_set_perm(entry, perm);

    if (archive_write_header(writer_, entry) < ARCHIVE_WARN) {
      return make_error("failed to unpack " + shown(path) + " into " + shown(*place) + ": " +
                        library_text(writer_));
    }
    auto copied = copy_data(path);
    if (!copied) return copied;
    // Finishing here, not implicitly at the next header, ties a late error to this entry's name.
    if (archive_write_finish_entry(writer_) < ARCHIVE_WARN) {
      return make_error("failed to unpack " + shown(path) + ": " + library_text(writer_));
    }
    return {};
  }

  Result<void> copy_data(const std::string& path) {
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int status = archive_read_data_block(reader_, &block, &size, &offset);
      if (status == ARCHIVE_EOF) return {};
      if (status < ARCHIVE_WARN) {
        return make_error("cannot read " + shown(path) +
                          " from the update archive: " + library_text(reader_));
      }
      // Checked before each write, so a hugely expanding entry stops at the block that crosses the
      // limit.
      auto within = check_unpacked_size();
      if (!within) return within;
      if (archive_write_data_block(writer_, block, size, offset) < ARCHIVE_WARN) {
        return make_error("failed to unpack " + shown(path) + ": " + library_text(writer_));
      }
    }
  }

  struct archive* reader_;
  struct archive* writer_;
  const ExtractLimits& limits_;
  std::uint64_t entries_ = 0;
  std::uint64_t declared_bytes_ = 0;
  // Unset until the first entry; an empty string could not mark that, because an absolute path
  // yields an empty top name.
  std::optional<std::string> top_;
};

}  // namespace

Result<void> extract_bundle(std::span<const std::uint8_t> archive, int destination_fd,
                            const ExtractLimits& limits) {
  // Entries are written by relative path from the folder's handle, so that libarchive's
  // refusal of absolute paths holds, hard-link targets resolve inside the destination, and
  // renaming the folder or a folder above it cannot redirect a write.
  if (fchdir(destination_fd) != 0) {
    return make_error(std::string("cannot enter the staging folder: ") + std::strerror(errno));
  }
  Reader reader(archive_read_new());
  Writer writer(archive_write_disk_new());
  if (!reader || !writer) return make_error("cannot start unpacking: out of memory");
  // With only gzip and tar enabled, libarchive's other filters and formats are never tried on the
  // input.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), kDiskFlags);
  // The reader works on the caller's bytes in place, so they must stay valid until run returns.
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return make_error("cannot read the update archive: " + library_text(reader.get()));
  }
  return Extraction(reader.get(), writer.get(), limits).run();
}

}  // namespace dovra::archive
