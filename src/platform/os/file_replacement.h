// Replacing a file all at once: the new content goes to a temporary file
// beside the target (the target's name plus six random characters), which
// is flushed to the disk and renamed over the target only once everything is
// written. A failed write never leaves a half-written target; the old file
// stays as it was.
#pragma once

#include <cstdio>
#include <string>

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes a temporary file that Finish has not dealt with.
  ~FileReplacement();

  // Creates the temporary file, with the target's permissions, or 0666 less
  // the umask when there is no target yet. false, with the reason, when the
  // target exists but is not a regular file or the temporary file cannot be
  // made.
  bool Begin(const std::string& target, std::string& reason);

  // Where the new content goes, from a successful Begin to Finish.
  std::FILE* stream() const { return stream_; }

  // content_complete: everything was written to stream(). Then flushes,
  // syncs, closes and renames the temporary file over the target. Otherwise,
  // or when any of that fails, closes and removes the temporary file. false
  // on any failure, with the reason of a failure here (`reason` is left as
  // it is when content_complete is false).
  bool Finish(bool content_complete, std::string& reason);

 private:
  std::FILE* stream_ = nullptr;
  std::string target_;
  std::string temporary_;
};
