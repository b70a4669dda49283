// The platform's file writing: WriteAll and the all-at-once FileReplacement
// that the screen file and the palette file are written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "platform/os/file_replacement.h"
#include "platform/os/posix_io.h"
#include "platform_control.h"

namespace {

// The names come in whatever order the directory iterator yields them, so callers compare only
// with a list of one name. Dot files are listed too, so a hidden temporary left behind would show.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The mask drops the file type and keeps the set-id and sticky bits beside the nine permission
// bits. `stat` follows links, so a link reports the mode of the file it leads to. If it fails, the
// zeroed struct gives 0 after the failure is recorded.
mode_t PermissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(WriteAll, DeliversEveryByteThroughManyPartialWrites) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Four times a pipe's usual capacity: the writes are cut short while the
  // reader drains.
  std::string sent(256 * 1024, '\0');
  // `i * 7` alone repeats every 256 bytes; `i / 251` breaks that rhythm. Bytes 64 KiB apart differ
  // by 5 or 6 modulo 256, so a block of that size lost or sent twice cannot go unnoticed.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  // The reader must already be running when WriteAll starts: with nobody draining the pipe, the
  // write would block for ever once it is full. `received` belongs to this thread until the join.
  std::thread reader([&] {
    char buffer[1000];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, got);
  });
  EXPECT_TRUE(WriteAll(ends[1], sent.data(), sent.size()));
  // Closing the write end is what makes `read` return 0 and ends the reader's loop; joining first
  // would hang.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, sent);

  // A bad descriptor fails as soon as there is a byte to write, but with zero bytes the call
  // succeeds even on that descriptor.
  EXPECT_FALSE(WriteAll(-1, "x", 1));
  EXPECT_TRUE(WriteAll(-1, "", 0));
}

TEST(FileReplacement, CompleteContentReplacesTheTargetWithItsPermissions) {
  TempDir folder;
  std::string target = folder.File("palette.pal");
  WriteFileBytes(target, "old");
  // 0640 is neither the private 0600 nor the 0644 a new file gets under the common umask 022, so
  // there the last mode check passes only if the old file's mode is carried over.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);

  FileReplacement replacement;
  std::string reason;
  ASSERT_TRUE(replacement.Begin(target, reason)) << reason;
  std::fputs("new content", replacement.stream());
  EXPECT_EQ(ReadFileBytes(target), "old");  // nothing shows before Finish
  EXPECT_TRUE(replacement.Finish(true, reason)) << reason;
  EXPECT_EQ(ReadFileBytes(target), "new content");
  EXPECT_EQ(PermissionsOf(target), 0640u);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"palette.pal"});
}

// What a file replacement had synced at one of its syncs, and what the
// target held then.
struct SyncSeen {
  bool folder;
  dev_t device;
  // A rename keeps the inode, so this number can be matched with the target's after Finish.
  ino_t inode;
  std::string content;  // the synced file's bytes (a file only)
  std::string target_then;
};

// Runs inside the sync call, so it sees the disk as it is at that moment: the file through the
// descriptor, the target by its name.
SyncSeen SeeSync(int fd, const std::string& target) {
  struct stat info {};
  EXPECT_EQ(fstat(fd, &info), 0);
  SyncSeen seen{S_ISDIR(info.st_mode), info.st_dev, info.st_ino, {}, ReadFileBytes(target)};
  if (!seen.folder) {
    char bytes[64];
    // `pread` leaves the descriptor's offset where the writer has it. The 64 bytes are ample for
    // the 11 of "new content"; a failed read leaves `content` empty.
    const ssize_t got = pread(fd, bytes, sizeof bytes, 0);
    if (got > 0) seen.content.assign(bytes, static_cast<std::size_t>(got));
  }
  return seen;
}

// The new content reaches the disk before the rename, and the rename
// before the end: the new file is synced, then renamed over the target, for a
// target named directly and for one a link in another folder leads to.
TEST(FileReplacement, SyncsTheNewFileThenRenamesIt) {
  for (const bool through_link : {false, true}) {
    TempDir folder;
    std::filesystem::create_directory(folder.File("files"));
    const std::string target = folder.File("files/palette.pal");
    WriteFileBytes(target, "old");
    std::string named = target;
    if (through_link) {
      named = folder.File("link.pal");
      // The link's text is relative to the folder the link is in, not to the working directory.
      std::filesystem::create_symlink("files/palette.pal", named);
    }
    ResetPlatform();
    std::vector<SyncSeen> syncs;
    WatchSyncs([&](int fd) { syncs.push_back(SeeSync(fd, target)); });
    FileReplacement replacement;
    std::string reason;
    // Until the second ResetPlatform nothing may return early, hence EXPECT and a flag instead of
    // ASSERT: the watcher holds references to `syncs` and `target`, which die with this round.
    const bool begun = replacement.Begin(named, reason);
    EXPECT_TRUE(begun) << reason;
    if (begun) std::fputs("new content", replacement.stream());
    EXPECT_TRUE(replacement.Finish(begun, reason)) << reason;
    ResetPlatform();  // the watcher goes before `syncs` does

    const std::string where = through_link ? "through a link" : "named directly";
    struct stat file {};
    ASSERT_EQ(stat(target.c_str(), &file), 0);
    EXPECT_EQ(ReadFileBytes(target), "new content") << where;
    // Exactly one sync is expected, and the next check says it is of a file, not of the folder.
    ASSERT_EQ(syncs.size(), 1u) << where;
    EXPECT_FALSE(syncs[0].folder) << where;
    EXPECT_EQ(syncs[0].inode, file.st_ino) << where << ": the file synced is the one renamed";
    EXPECT_EQ(syncs[0].content, "new content") << where << ": everything written before the sync";
    EXPECT_EQ(syncs[0].target_then, "old") << where << ": synced before the rename";
  }
}

TEST(FileReplacement, NewFileGetsTheUmasksPermissions) {
  TempDir folder;
  std::string target = folder.File("screen.png");
  // The umask belongs to the whole process, so it is set around Begin and Finish only. 0644 less
  // 027 gives 0640.
  mode_t saved = umask(027);
  FileReplacement replacement;
  std::string reason;
  ASSERT_TRUE(replacement.Begin(target, reason)) << reason;
  EXPECT_TRUE(replacement.Finish(true, reason)) << reason;
  umask(saved);
  EXPECT_EQ(PermissionsOf(target), 0640u);
}

TEST(FileReplacement, UnfinishedOrFailedContentLeavesTheOldFileAndNoTemporary) {
  TempDir folder;
  std::string target = folder.File("keep.pal");
  WriteFileBytes(target, "old");
  {
    FileReplacement replacement;
    // Finish(false) must report failure without touching a reason the caller has already filled
    // in.
    std::string reason = "the writer's own reason";
    ASSERT_TRUE(replacement.Begin(target, reason));
    std::fputs("half", replacement.stream());
    EXPECT_FALSE(replacement.Finish(false, reason));
    EXPECT_EQ(reason, "the writer's own reason");
  }
  {
    FileReplacement abandoned;  // never finished: removed with the object
    std::string reason;
    ASSERT_TRUE(abandoned.Begin(target, reason));
    std::fputs("half", abandoned.stream());
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"keep.pal"});

  // Without a Begin there is nothing to put in place, so Finish fails even when told the content
  // is complete.
  FileReplacement never_begun;
  std::string reason;
  EXPECT_FALSE(never_begun.Finish(true, reason));
}

TEST(FileReplacement, TargetThatCannotBeReplacedIsRefusedWithTheReason) {
  TempDir folder;
  std::filesystem::create_directories(folder.File("a_folder"));
  WriteFileBytes(folder.File("a_file"), "x");
  struct Case {
    std::string target;
    std::string reason;
  } cases[] = {
      {folder.File("a_folder"), "not a regular file"},
      {folder.File("a_file/inside"), "Not a directory"},
      {folder.File("missing/inside"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    FileReplacement replacement;
    std::string reason;
    EXPECT_FALSE(replacement.Begin(c.target, reason)) << c.target;
    EXPECT_EQ(reason, c.reason) << c.target;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("a_folder")));
  EXPECT_EQ(ReadFileBytes(folder.File("a_file")), "x");
}

}  // namespace
