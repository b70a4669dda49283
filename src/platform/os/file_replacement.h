// Replacing a file all at once: the new content goes to a temporary file
// beside the target (".<target's name>.miruka-XXXXXX"), which is flushed to
// the disk and renamed over the target only once everything is written; the
// folder is synced after the rename, so that the new file outlasts a crash. A
// failed write never leaves a half-written target; the old file stays as it
// was. A symbolic link at the target's name is followed: the file it points
// to is replaced and the link stays.
//
// From the temporary file's creation to its rename or removal, the signals
// that end the process from outside (SIGTERM, SIGHUP, SIGINT, ...) wait: one
// that comes meanwhile ends the process once the replacement is over, so no
// signal leaves a temporary file behind.
//
// The writer holds a lock on its temporary file until the rename is done.
// One that a killed run left behind (the name ours, no lock on it, not
// written to for a while) is removed by the next replacement beside it.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

// Where a path leads once every symbolic link on its last part is followed
// (the target of a dangling link included); the path itself when it is no
// link. Relative link contents are taken from the link's folder. After 40
// links (a loop, or a longer chain) the link reached is returned, which
// Begin refuses as the system does (ELOOP).
std::string FollowLinks(const std::string& path);

// Whether `name` (a file name without folder) is the name of a temporary
// file of a replacement of `target_name`.
bool IsReplacementTemporaryName(const std::string& name, const std::string& target_name);

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes a temporary file that Finish has not dealt with.
  ~FileReplacement();

  // Creates the temporary file beside the file `target` leads to, with that
  // file's permissions, or 0644 less the umask when there is none yet, and
  // removes the temporary files killed runs left there. false, with the
  // reason, when the target exists but is not a regular file, its links do
  // not end within 40, or the temporary file cannot be made.
  bool Begin(const std::string& target, std::string& reason);

  // Where the new content goes, from a successful Begin to Finish.
  std::FILE* stream() const { return stream_; }

  // content_complete: everything was written to stream(). Then flushes,
  // syncs, closes and renames the temporary file over the target, then syncs
  // the folder (its failure changes nothing). Otherwise, or when any of that
  // fails, closes and removes the temporary file. false on any failure, with
  // the reason of a failure here (`reason` is left as it is when
  // content_complete is false).
  bool Finish(bool content_complete, std::string& reason);

 private:
  void HoldSignals();
  void ReleaseSignals();

  std::FILE* stream_ = nullptr;
  int lock_ = -1;  // a second descriptor of the temporary file, holding its lock
  std::string target_;
  std::string temporary_;
  sigset_t signals_before_{};  // the thread's signal mask before HoldSignals
  bool signals_held_ = false;
};
